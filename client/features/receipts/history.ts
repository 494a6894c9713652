// The receipt history: the service's receipts read into the terminal's record, merged
// behind the local ones.
import { serviceNumber, type ReceiptPaymentLine, type ReceiptRecord } from '../../sale/receipts';

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);

const METHODS = ['cash', 'card', 'gift_card', 'other'] as const;

function idText(value: unknown): string {
  if (typeof value === 'string') return value.trim();
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

const pick = (r: Rec, keys: string[]) => keys.map((k) => r[k]).find((v) => v !== undefined && v !== null && v !== '');
const numberOr = (value: unknown, fallback: number) => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : fallback;
};

export class ServerReceiptError extends Error {}

function refuse(why: string): never {
  throw new ServerReceiptError(why);
}

/** One service receipt in the terminal's shape; a receipt that cannot be read throws. */
export function readServerReceipt(raw: unknown, now = () => new Date().toISOString()): ReceiptRecord {
  if (!isRecord(raw)) refuse('a receipt is not a record');
  const id = idText(raw.id);
  const printedAt = idText(pick(raw, ['printedAt', 'printed_at', 'paidAt', 'paid_at'])) || now();
  const total = numberOr(raw.total, 0);
  if (raw.items !== undefined && !Array.isArray(raw.items)) refuse('items is not a list');
  const items = ((raw.items as unknown[] | undefined) ?? []).map((item) => {
    if (!isRecord(item)) refuse('an item is not a record');
    return { name: typeof item.name === 'string' && item.name ? item.name : 'Item', qty: numberOr(item.qty, 1), price: numberOr(item.price, 0) };
  });
  let payments: ReceiptPaymentLine[] = [];
  if (Array.isArray(raw.payments)) {
    payments = raw.payments.map((p) => {
      if (!isRecord(p)) refuse('a payment is not a record');
      const line: ReceiptPaymentLine = {
        id: idText(p.id),
        method: METHODS.includes(p.method as never) ? (p.method as ReceiptPaymentLine['method']) : 'other',
        amount: numberOr(p.amount, 0),
        createdAt: idText(pick(p, ['createdAt', 'created_at'])) || printedAt,
      };
      if (p.tipAmount !== undefined) line.tipAmount = numberOr(p.tipAmount, 0);
      if (typeof p.reference === 'string') line.reference = p.reference;
      return line;
    });
  } else {
    const method = pick(raw, ['paymentMethod', 'payment_method']);
    if (method !== undefined) {
      payments = [{ id: `payment-${id}`, method: METHODS.includes(method as never) ? (method as ReceiptPaymentLine['method']) : 'other', amount: total, createdAt: printedAt }];
    }
  }
  const receipt: ReceiptRecord = {
    id,
    orderId: idText(pick(raw, ['orderId', 'order_id', 'orderNumber', 'order_number'])) || id,
    total,
    printedAt,
    items,
    payments,
  };
  const customer = pick(raw, ['customerName', 'customer_name']);
  if (typeof customer === 'string' && customer.trim()) receipt.customerName = customer.trim();
  const number = serviceNumber(pick(raw, ['orderNumber', 'order_number']));
  if (number) receipt.orderNumber = number;
  return receipt;
}

/** The receipts of a getReceipts answer: under `receipts`, else `data`. Throws when one cannot be read. */
export function readServerReceipts(answer: unknown): ReceiptRecord[] {
  const r = isRecord(answer) ? answer : {};
  const list = Array.isArray(r.receipts) ? r.receipts : Array.isArray(r.data) ? r.data : [];
  return list.map((raw) => readServerReceipt(raw));
}

/** The local receipts, then the service's that the terminal does not hold itself. */
export function mergeReceipts(local: ReceiptRecord[], server: ReceiptRecord[]): ReceiptRecord[] {
  const ids = new Set(local.map((r) => r.id));
  // A sale of this till e-mailed once has a copy on the service too: the till's own is the one shown.
  const orders = new Set(local.flatMap((r) => (r.serverOrderId === undefined ? [] : [String(r.serverOrderId)])));
  return [...local, ...server.filter((r) => !ids.has(r.id) && !orders.has(r.orderId))];
}

export function filterReceipts(receipts: ReceiptRecord[], text: string): ReceiptRecord[] {
  const q = text.trim().toLowerCase();
  if (!q) return receipts;
  const number = q.replace(/^#/, '');
  return receipts.filter(
    (r) => r.orderId.toLowerCase().includes(q) || (r.orderNumber !== undefined && r.orderNumber.toLowerCase() === number) || (r.customerName ?? '').toLowerCase().includes(q),
  );
}

/** The service's id of a receipt, which only its own receipts have. */
export function serviceReceiptId(receipt: ReceiptRecord): number | null {
  return /^\d+$/.test(receipt.id) && Number(receipt.id) > 0 ? Number(receipt.id) : null;
}
