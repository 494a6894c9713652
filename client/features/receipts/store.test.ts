import { beforeEach, describe, expect, it } from 'vitest';
import { sanitiseReceipt, useReceipts } from './store';

beforeEach(() => useReceipts.setState({ receipts: [] }));

describe('receipts', () => {
  it.each([
    [{ id: ' ', orderId: 'local-1' }, null],
    [{ id: 'r1', orderId: '  ' }, null],
    [
      { id: ' r1 ', orderId: ' local-1 ', total: Number.NaN, customerName: ' ', printedAt: 't', items: [{ name: ' Tea ', qty: 2.7, price: -1 }], payments: [{ id: 'p', method: 'bitcoin', amount: 5, createdAt: 't' }] },
      { id: 'r1', orderId: 'local-1', total: 0, printedAt: 't', items: [{ name: 'Tea', qty: 2, price: 0 }], payments: [{ id: 'p', method: 'other', amount: 5, createdAt: 't' }] },
    ],
  ])('sanitises %j', (input, expected) => {
    expect(sanitiseReceipt(input as never)).toEqual(expected);
  });

  it('adds at the front, marks e-mailed and finds by order', () => {
    const s = useReceipts.getState();
    s.add({ id: 'a', orderId: 'o1', printedAt: 't' });
    s.add({ id: 'b', orderId: 'o1', printedAt: 't' });
    s.add({ id: '', orderId: 'o2' });
    useReceipts.getState().markEmailed('a');
    expect(useReceipts.getState().receipts.map((r) => [r.id, r.emailed ?? false])).toEqual([['b', false], ['a', true]]);
    expect(useReceipts.getState().byOrder('o1')?.id).toBe('b');
  });
});
