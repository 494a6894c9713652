// Backend orders as the terminal reads them, and the paging of the orders list.
import { orderStatus, type OrderStatus } from './orderStatus';

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);

export interface OrderLineSummary {
  id: string;
  name: string;
  price: number;
  quantity: number;
  sku?: string;
  total?: number;
  status?: string;
  notes?: string;
}

export interface OrderSummary {
  id: string;
  status: OrderStatus;
  items: OrderLineSummary[];
  subtotal: number;
  tax: number;
  tip: number;
  discount: number;
  total: number;
  createdAt: string;
  number?: string;
  tableNumber?: string;
  updatedAt?: string;
  paidAt?: string;
  notes?: string;
  /** Made on this till while the service was away; the service does not count it yet. */
  pendingSync?: boolean;
}

const first = (r: Rec, keys: readonly string[]): unknown => keys.map((k) => r[k]).find((v) => v !== undefined && v !== null);

/** The value as trimmed text; empty and non-scalar values are absent. */
function text(value: unknown): string | undefined {
  if (typeof value !== 'string' && typeof value !== 'number' && typeof value !== 'boolean') return undefined;
  const t = String(value).trim();
  return t ? t : undefined;
}

/** An id: a number as its integer part when finite and above 0, text trimmed. */
export function idText(value: unknown): string | undefined {
  if (typeof value === 'number') return Number.isFinite(value) && value > 0 ? String(Math.trunc(value)) : undefined;
  return typeof value === 'string' ? text(value) : undefined;
}

function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value.trim());
  return Number.NaN;
}

/** A money amount: 0 when negative or not a finite number. */
export function money(value: unknown): number {
  const n = toNumber(value);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

const count = (value: unknown) => {
  const n = toNumber(value);
  return Number.isFinite(n) && n > 0 ? Math.trunc(n) : 0;
};

export function readOrderLine(raw: unknown): OrderLineSummary {
  const r = isRecord(raw) ? raw : {};
  const id = ['id', 'itemId', 'item_id', 'orderItemId', 'order_item_id', 'menuItemId', 'menu_item_id'].map((k) => idText(r[k])).find(Boolean) ?? '';
  const name = text(first(r, ['name', 'itemName', 'item_name', 'menuItemName'])) ?? (id ? `Item #${id}` : 'Item');
  const line: OrderLineSummary = {
    id,
    name,
    price: money(first(r, ['price', 'unitPrice', 'unit_price', 'unitAmount', 'unit_amount'])),
    quantity: count(first(r, ['quantity', 'qty'])),
  };
  const sku = text(r.sku);
  if (sku) line.sku = sku;
  const total = toNumber(first(r, ['total', 'lineTotal', 'line_total']));
  if (Number.isFinite(total) && total >= 0) line.total = total;
  const status = text(r.status);
  if (status) line.status = status;
  const notes = text(r.notes);
  if (notes) line.notes = notes;
  return line;
}

/** One backend order, or null when it has no id. */
export function readOrder(raw: unknown, now = () => new Date().toISOString()): OrderSummary | null {
  if (!isRecord(raw)) return null;
  const id = idText(raw.id);
  if (!id) return null;
  const order: OrderSummary = {
    id,
    status: orderStatus(raw.status),
    items: Array.isArray(raw.items) ? raw.items.map(readOrderLine) : [],
    subtotal: money(raw.subtotal),
    tax: money(first(raw, ['tax', 'taxAmount', 'tax_amount'])),
    tip: money(first(raw, ['tip', 'tipAmount', 'tip_amount'])),
    discount: money(first(raw, ['discount', 'discountAmount', 'discount_amount'])),
    total: money(raw.total),
    createdAt: text(first(raw, ['createdAt', 'created_at'])) ?? now(),
  };
  const optional: [keyof OrderSummary, string[]][] = [
    ['number', ['number', 'orderNumber', 'order_number']],
    ['tableNumber', ['tableNumber', 'table_number']],
    ['updatedAt', ['updatedAt', 'updated_at']],
    ['paidAt', ['paidAt', 'paid_at']],
    ['notes', ['notes']],
  ];
  for (const [field, keys] of optional) {
    const value = text(first(raw, keys));
    if (value) (order as unknown as Rec)[field] = value;
  }
  if (raw.pendingSync === true) order.pendingSync = true;
  return order;
}

/** The orders of a list answer, in whichever envelope they came. */
export function orderList(answer: unknown): unknown[] {
  if (Array.isArray(answer)) return answer;
  if (!isRecord(answer)) return [];
  if (Array.isArray(answer.orders)) return answer.orders;
  const data = answer.data;
  if (isRecord(data)) {
    if (Array.isArray(data.orders)) return data.orders;
    if (Array.isArray(data.data)) return data.data;
  }
  return Array.isArray(data) ? data : [];
}

/** The order of a single-order answer, in whichever envelope it came, or null. */
export function singleOrder(answer: unknown): Rec | null {
  if (!isRecord(answer)) return null;
  if (isRecord(answer.order)) return answer.order;
  const data = answer.data;
  if (isRecord(data)) {
    if (isRecord(data.order)) return data.order;
    if (isRecord(data.data)) return data.data;
  }
  return answer.id !== undefined && answer.id !== null ? answer : null;
}

export const readOrders = (answer: unknown): OrderSummary[] =>
  orderList(answer).map((o) => readOrder(o)).filter((o): o is OrderSummary => o !== null);

export const PAGE_SIZE = 25;

export interface OrdersPage {
  orders: OrderSummary[];
  totalCount: number;
  hasNext: boolean;
}

export function readOrdersPage(answer: unknown, page: number): OrdersPage {
  const orders = readOrders(answer);
  const r = isRecord(answer) ? answer : {};
  const declared = ['total', 'totalCount', 'total_count']
    .map((k) => r[k])
    .find((v): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0);
  // The service's count leaves out the orders still waiting on this till to reach it.
  const totalCount = declared === undefined ? orders.length : declared + orders.filter((o) => o.pendingSync).length;
  const hasNext = r.hasMore === true || r.has_more === true || page * PAGE_SIZE < totalCount;
  return { orders, totalCount, hasNext };
}

/** "Page 2 · 26-50 of 60": the range only when the total count is above 0. */
export function footerText(page: number, shown: number, totalCount: number): string {
  if (totalCount <= 0) return `Page ${page}`;
  const from = (page - 1) * PAGE_SIZE + 1;
  return `Page ${page} · ${from}-${from + shown - 1} of ${totalCount}`;
}

/** The first three lines as "2x Tea", then how many more there are. */
export function linesSummary(items: OrderLineSummary[]): string {
  const shown = items.slice(0, 3).map((l) => `${l.quantity}x ${l.name}`).join(', ');
  return items.length > 3 ? `${shown}, +${items.length - 3} more` : shown;
}
