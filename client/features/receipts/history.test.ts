import { describe, expect, it } from 'vitest';
import { filterReceipts, mergeReceipts, readServerReceipt, readServerReceipts, serviceReceiptId } from './history';
import { sanitiseReceipt } from '../../sale/receipts';

const NOW = '2026-12-15T09:00:00.000Z';
const read = (raw: unknown) => readServerReceipt(raw, () => NOW);

describe('service receipts', () => {
  it('takes the order number when it is the only reference, and one payment from the method', () => {
    expect(read({ id: 17, order_number: 'A-17', total: '9.5', payment_method: 'card', paid_at: 'p' })).toEqual({
      id: '17', orderId: 'A-17', orderNumber: 'A-17', total: 9.5, printedAt: 'p', items: [],
      payments: [{ id: 'payment-17', method: 'card', amount: 9.5, createdAt: 'p' }],
    });
  });

  it.each<[string, unknown, unknown]>([
    ['the id stands in for the order', { id: ' 5 ' }, { id: '5', orderId: '5', total: 0, printedAt: NOW, items: [], payments: [] }],
    ['an unknown method is other; bad amounts are 0', { id: 5, orderId: 8, total: 'x', payments: [{ id: 1, method: 'voucher', amount: 'x' }] }, {
      id: '5', orderId: '8', total: 0, printedAt: NOW, items: [], payments: [{ id: '1', method: 'other', amount: 0, createdAt: NOW }],
    }],
    ['items keep what they bring, with defaults', { id: 5, customer_name: ' Ana ', items: [{ qty: 'two', price: '2' }, { name: 'Tea', qty: 3 }] }, {
      id: '5', orderId: '5', total: 0, printedAt: NOW, customerName: 'Ana', items: [{ name: 'Item', qty: 1, price: 2 }, { name: 'Tea', qty: 3, price: 0 }], payments: [],
    }],
  ])('%s', (_, raw, expected) => expect(read(raw)).toEqual(expected));

  it.each([
    ['under receipts', { receipts: [{ id: 1 }], data: [{ id: 2 }] }, ['1']],
    ['under data', { data: [{ id: 2 }] }, ['2']],
    ['neither', [{ id: 3 }], []],
  ])('list %s', (_, answer, ids) => expect(readServerReceipts(answer).map((r) => r.id)).toEqual(ids));

  it('one unreadable receipt fails the whole list', () => {
    expect(() => readServerReceipts({ receipts: [{ id: 1 }, { id: 2, items: 'many' }] })).toThrow();
    expect(() => readServerReceipts({ receipts: [{ id: 1 }, 7] })).toThrow();
  });
});

describe('the history list', () => {
  const local = [sanitiseReceipt({ id: '7', orderId: 'local-1', customerName: 'Ana', printedAt: 't' })!, sanitiseReceipt({ id: 'receipt-local-2', orderId: 'local-2', printedAt: 't' })!];
  const server = [read({ id: 7, order_id: 99 }), read({ id: 8, order_number: 'B-8', customer_name: 'Bob' })];

  it('shows a receipt held both here and on the service once, the local one', () => {
    expect(mergeReceipts(local, server).map((r) => [r.id, r.orderId])).toEqual([['7', 'local-1'], ['receipt-local-2', 'local-2'], ['8', 'B-8']]);
  });

  it.each([
    ['', ['local-1', 'local-2', 'B-8']],
    ['LOCAL-2', ['local-2']],
    ['bob', ['B-8']],
    ['an', ['local-1']],
  ])('search %j', (text, orders) => expect(filterReceipts(mergeReceipts(local, server), text).map((r) => r.orderId)).toEqual(orders));

  it.each([
    ['17', 17],
    ['receipt-local-1', null],
    ['0', null],
    ['1.5', null],
  ])('receipt %s can be e-mailed through the service as %j', (id, expected) => {
    expect(serviceReceiptId(sanitiseReceipt({ id, orderId: 'o', printedAt: 't' })!)).toBe(expected);
  });
});
