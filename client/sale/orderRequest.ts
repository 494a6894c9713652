// The body of createOrder, built from the cart, and the reading of its answer.
import type { ActiveCartState } from './activeCart';
import type { CartLine } from './cart';

export interface OrderRequestItem {
  menu_item_id: number;
  name: string;
  quantity: number;
  unit_price: number;
  discount_pct: number;
  tax_rate: number;
  notes: string;
}

export interface OrderRequest {
  location_id?: number;
  table_id?: number;
  customer_id?: number;
  customer_name?: string;
  type?: string;
  notes?: string;
  payment_method?: 'card' | 'cash' | 'qr';
  /** The till's own tax rate in percent, over the whole order; the service prices it in. */
  tax_rate?: number;
  /** When the sale was rung up (ISO time): the service prices it as the menu stood then, also when replayed later. */
  rung_up_at?: string;
  items: OrderRequestItem[];
}

/** A whole number above 0, from a number or trimmed numeric text; anything else is missing. */
export function wholePositive(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value.trim()) : NaN;
  return Number.isInteger(n) && n > 0 ? n : null;
}

const finiteOr0 = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) ? n : 0);

export interface RequestOptions {
  locationId: unknown;
  tablesOn: boolean;
  /** Complete Order sends a safe quantity and price; the payment screen sends them as they are. */
  guarded: boolean;
  paymentMethod?: 'card' | 'cash' | 'qr';
  /** The till's tax rate as a fraction (settings `taxRate`). */
  taxRate?: number;
  /** The sale's rung-up time (the cart's `rungUpAt()`). */
  rungUpAt?: string;
}

export function orderItem(line: CartLine, guarded: boolean, quantity = line.quantity): OrderRequestItem {
  const price = line.unitPrice;
  return {
    menu_item_id: line.productId,
    name: line.name,
    quantity: guarded ? (wholePositive(quantity) ?? 1) : quantity,
    unit_price: guarded ? (Number.isFinite(price) && price >= 0 ? price : 0) : price,
    discount_pct: finiteOr0(line.discountPct),
    tax_rate: finiteOr0(line.taxRate),
    notes: line.notes ?? '',
  };
}

type RequestCart = Pick<ActiveCartState, 'tableId' | 'customerId' | 'customerName' | 'orderType' | 'notes' | 'items'>;

export function buildOrderRequest(cart: RequestCart, options: RequestOptions): OrderRequest {
  const request: OrderRequest = { items: [] };
  const location = wholePositive(options.locationId);
  if (location !== null) request.location_id = location;
  const table = options.tablesOn ? wholePositive(cart.tableId) : null;
  if (table !== null) request.table_id = table;
  const customer = wholePositive(cart.customerId);
  if (customer !== null) request.customer_id = customer;
  if (cart.customerName !== null) request.customer_name = cart.customerName;
  if (options.guarded || cart.orderType !== '') request.type = cart.orderType;
  request.notes = cart.notes;
  if (options.paymentMethod) request.payment_method = options.paymentMethod;
  const rate = finiteOr0(options.taxRate);
  if (rate > 0) request.tax_rate = Math.round(rate * 100 * 10000) / 10000;
  if (options.rungUpAt) request.rung_up_at = options.rungUpAt;
  request.items = cart.items.map((line) => orderItem(line, options.guarded));
  return request;
}

/** The lines the backend order of a resumed cart does not hold yet, with the missing quantity. */
export function linesNotOnOrder(cart: Pick<ActiveCartState, 'items' | 'resumedLines'>): { line: CartLine; quantity: number }[] {
  return cart.items
    .map((line) => ({ line, quantity: line.quantity - (cart.resumedLines[line.lineId] ?? 0) }))
    .filter((entry) => entry.quantity > 0);
}

/** The new order's id from createOrder's answer (`id`, else `orderId`), or null. */
export function createdOrderId(answer: unknown): number | null {
  if (answer === null || typeof answer !== 'object') return null;
  const record = answer as Record<string, unknown>;
  for (const key of ['id', 'order_id', 'orderId']) {
    const id = wholePositive(record[key]);
    if (id !== null) return id;
  }
  return null;
}
