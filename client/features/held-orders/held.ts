// Held orders: those the backend lists, and turning either kind back into the cart.
import { restoreLine, type CartLine, type CartProduct } from '../../sale/cart';
import { wholePositive } from '../../sale/orderRequest';
import type { HeldOrder } from '../../sale/heldOrders';

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);

export interface ServerHeldItem {
  id?: string;
  itemId?: unknown;
  menuItemId?: unknown;
  productId?: unknown;
  name: string;
  quantity?: number;
  qty?: number;
  unitPrice?: number;
  price?: number;
}

export interface ServerHeldOrder {
  id: string;
  orderNumber: string;
  customerName?: string;
  total: number;
  createdAt: string;
  items?: ServerHeldItem[];
}

function text(value: unknown): string | undefined {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  if (typeof value !== 'string') return undefined;
  const t = value.trim();
  return t ? t : undefined;
}

const money = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0);
const pick = (r: Rec, ...keys: string[]) => keys.map((k) => r[k]).find((v) => v !== undefined && v !== null);

function heldList(answer: unknown): unknown[] {
  if (Array.isArray(answer)) return answer;
  if (!isRecord(answer)) return [];
  if (Array.isArray(answer.orders)) return answer.orders;
  if (isRecord(answer.data)) {
    if (Array.isArray(answer.data.orders)) return answer.data.orders;
    if (Array.isArray(answer.data.data)) return answer.data.data;
  }
  return [];
}

function readItem(raw: unknown): ServerHeldItem {
  const r = isRecord(raw) ? raw : {};
  const item: ServerHeldItem = { name: text(r.name) ?? 'Item' };
  const id = text(r.id);
  if (id) item.id = id;
  const ids: [keyof ServerHeldItem, unknown][] = [
    ['itemId', pick(r, 'itemId', 'item_id')],
    ['menuItemId', pick(r, 'menuItemId', 'menu_item_id')],
    ['productId', pick(r, 'productId', 'product_id')],
  ];
  for (const [field, value] of ids) if (value !== undefined) (item as unknown as Rec)[field] = value;
  if (r.quantity !== undefined) item.quantity = wholePositive(r.quantity) ?? 1;
  if (r.qty !== undefined) item.qty = wholePositive(r.qty) ?? 1;
  const unitPrice = pick(r, 'unitPrice', 'unit_price');
  if (unitPrice !== undefined) item.unitPrice = money(unitPrice);
  if (r.price !== undefined) item.price = money(r.price);
  return item;
}

/** The backend's held orders; an entry missing its id, number, time or a sound total is left out. */
export function readServerHeldOrders(answer: unknown): ServerHeldOrder[] {
  const out: ServerHeldOrder[] = [];
  for (const raw of heldList(answer)) {
    if (!isRecord(raw)) continue;
    const id = text(raw.id);
    const orderNumber = text(pick(raw, 'orderNumber', 'order_number')) ?? id;
    const createdAt = text(pick(raw, 'createdAt', 'created_at'));
    const total = raw.total;
    if (!id || !orderNumber || !createdAt || typeof total !== 'number' || !Number.isFinite(total) || total < 0) continue;
    const order: ServerHeldOrder = { id, orderNumber, total, createdAt };
    const customer = text(pick(raw, 'customerName', 'customer_name'));
    if (customer) order.customerName = customer;
    if (Array.isArray(raw.items)) order.items = raw.items.map(readItem);
    out.push(order);
  }
  return out;
}

const copies = (product: CartProduct, times: number): CartProduct[] => Array.from({ length: Math.max(1, times) }, () => ({ ...product }));

/** The cart lines of a locally held order, note and modifiers included, or null when a line's product cannot be told. */
export function releasedLines(order: HeldOrder): CartLine[] | null {
  const lines: CartLine[] = [];
  for (const held of order.items) {
    const productId = wholePositive(held.productId) ?? wholePositive(held.id) ?? wholePositive(held.id.split(':')[0]);
    if (productId === null) return null;
    const line = restoreLine({ ...held, lineId: held.id, productId, unitPrice: held.price, quantity: Math.max(1, held.quantity) });
    if (!line) return null;
    // A held cart is a new sale: it no longer stands for a backend order's lines.
    const { orderItemIds: _lines, ...fresh } = line;
    lines.push(typeof held.notes === 'string' && held.notes ? { ...fresh, notes: held.notes } : fresh);
  }
  return lines;
}

/** The backend order id and products of a server held order, or null when either cannot be told. */
export function resumedProducts(order: ServerHeldOrder): { orderId: number; products: CartProduct[] } | null {
  const orderId = wholePositive(order.id);
  if (orderId === null) return null;
  const products: CartProduct[] = [];
  for (const item of order.items ?? []) {
    const productId = [item.menuItemId, item.productId, item.itemId].map(wholePositive).find((id) => id !== null) ?? null;
    if (productId === null) return null;
    const price = item.unitPrice ?? item.price ?? 0;
    const product: CartProduct = { productId, name: item.name.trim() || 'Item', unitPrice: price, price };
    // The backend's own line id, so a split by seat can name the order's lines.
    const orderItemId = wholePositive(item.id);
    if (orderItemId !== null) product.orderItemId = orderItemId;
    products.push(...copies(product, item.quantity ?? item.qty ?? 1));
  }
  return { orderId, products };
}
