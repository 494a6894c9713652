// Plain words for a queued write, as the cashier sees it in the waiting list.
import { looksLocal } from './rules';

const ref = (id: string) => (looksLocal(id) ? `LOCAL-${id.slice(-6)}` : `#${decodeURIComponent(id)}`);

const ORDER_ACTIONS: Record<string, string> = {
  void: 'Void order',
  hold: 'Hold order',
  payment: 'Payment for order',
  refund: 'Refund of order',
  status: 'Status of order',
  'send-to-kitchen': 'Send to kitchen: order',
  items: 'Items added to order',
  discount: 'Discount on order',
  split: 'Split of order',
  'transfer-table': 'Table change of order',
};

const FIXED: Record<string, string> = {
  'post /pos/orders': 'New order',
  'post /pos/cash/drop': 'Cash drop',
  'post /pos/cash/pickup': 'Cash paid out',
  'post /pos/cash/adjust': 'Cash adjustment',
  'post /pos/sessions/open': 'Open register session',
  'post /pos/tables': 'New table',
  'post /pos/customers': 'New customer',
};

export function describeWrite(method: string, url: string): string {
  const m = method.toLowerCase();
  const fixed = FIXED[`${m} ${url}`];
  if (fixed) return fixed;
  const order = /^\/pos\/orders\/([^/]+)\/([^/]+)/.exec(url);
  if (order && ORDER_ACTIONS[order[2]!]) return `${ORDER_ACTIONS[order[2]!]} ${ref(order[1]!)}`;
  const close = /^\/pos\/sessions\/([^/]+)\/close$/.exec(url);
  if (close) return `Close register session ${ref(close[1]!)}`;
  return `${m.toUpperCase()} ${url}`;
}

export const PARKED_LABELS = { 'session-close': 'Register session close', cash: 'Cash movement' } as const;

/** A queued write as listed; a parked cash sale says so. */
export function describeEntry(m: { method: string; url: string; parked?: 1 | undefined }): string {
  if (!m.parked) return describeWrite(m.method, m.url);
  return m.url === '/pos/orders' ? 'Cash sale (parked)' : `${describeWrite(m.method, m.url)} (parked)`;
}
