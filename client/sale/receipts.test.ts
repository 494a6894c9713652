import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { localDb, resetLocalDb } from '../offline/db';
import { ID_MAPPED_EVENT, type IdMapped } from '../offline/ids';
import { bounded, catchUpLocalIds, flushConfirmations, RECEIPT_LIMIT, saleReceipt, sanitiseReceipt, useReceipts } from './receipts';

beforeEach(() => useReceipts.setState({ receipts: [] }));

describe('receipts', () => {
  it.each([
    [{ id: ' ', orderId: 'local-1' }, null],
    [{ id: 'r1', orderId: '  ' }, null],
    [
      { id: ' r1 ', orderId: ' local-1 ', total: Number.NaN, customerName: ' ', printedAt: 't', items: [{ name: ' Tea ', qty: 2.7, price: -1 }], payments: [{ id: 'p', method: 'bitcoin', amount: 5, createdAt: 't' }] },
      { id: 'r1', orderId: 'local-1', total: 0, printedAt: 't', items: [{ name: 'Tea', qty: 2, price: 0 }], payments: [{ id: 'p', method: 'other', amount: 5, createdAt: 't' }] },
    ],
    [
      { id: 'r2', orderId: 'local-2', printedAt: 't', items: [{ name: 'Cake', qty: -1, price: 4 }], serverOrderId: '31' },
      { id: 'r2', orderId: 'local-2', total: 0, printedAt: 't', items: [{ name: 'Cake', qty: 0, price: 4 }], payments: [], serverOrderId: 31 },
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

describe('receipt store bound', () => {
  const receipt = (id: string, serverOrderId?: number) => ({ id, orderId: `o-${id}`, printedAt: 't', ...(serverOrderId ? { serverOrderId } : {}) });

  it('keeps the backend order id and drops the oldest confirmed receipts first, never an unconfirmed one', () => {
    const s = useReceipts.getState();
    s.add(receipt('old-offline'));
    s.add(receipt('old', 1));
    for (let i = 2; i <= RECEIPT_LIMIT; i++) s.add(receipt(`r${i}`, i));
    expect(useReceipts.getState().receipts).toHaveLength(RECEIPT_LIMIT);
    useReceipts.getState().add(receipt('newest', 9999));
    const ids = useReceipts.getState().receipts.map((r) => r.id);
    expect(ids).toHaveLength(RECEIPT_LIMIT);
    expect(ids[0]).toBe('newest');
    expect(ids).toContain('old-offline');
    expect(ids).not.toContain('old');
    expect(useReceipts.getState().receipts[0]!.serverOrderId).toBe(9999);
  });

  it.each([
    ['all confirmed', [1, 2, 3, 4], 2, ['a', 'b']],
    ['unconfirmed beyond the limit all stay', [0, 0, 0, 5], 2, ['a', 'b', 'c']],
    ['mixed', [0, 2, 0, 4], 3, ['a', 'b', 'c']],
  ])('%s', (_, orders, limit, kept) => {
    const list = orders.map((o, i) => ({ ...sanitiseReceipt(receipt('abcd'[i]!, o || undefined))! }));
    expect(bounded(list, limit).map((r) => r.id)).toEqual(kept);
  });

  it('confirms a receipt when its order reaches the service later', () => {
    useReceipts.getState().add(saleReceipt('local-9', 12, [{ name: 'Tea', quantity: 2, price: 6 }], 'qr', null, 't'));
    expect(useReceipts.getState().receipts[0]).toEqual({
      id: 'receipt-local-9', orderId: 'local-9', total: 12, printedAt: 't', items: [{ name: 'Tea', qty: 2, price: 6 }],
      payments: [{ id: 'payment-local-9', method: 'other', amount: 12, createdAt: 't' }],
    });
    useReceipts.getState().confirmOrder('local-9', 31);
    expect(useReceipts.getState().receipts[0]!.serverOrderId).toBe(31);
  });
});

describe('receipts of sales made while the service was away', () => {
  const L = 1765800000123;
  const mapped = (detail: IdMapped) => window.dispatchEvent(new CustomEvent(ID_MAPPED_EVENT, { detail }));
  const ids = () => useReceipts.getState().receipts.map((r) => [r.orderId, r.serverOrderId ?? null, r.localOrderId ?? null]);
  beforeEach(() => {
    for (const ref of ['a', 'b', 'c']) useReceipts.getState().add({ id: `receipt-${ref}`, orderId: ref, printedAt: 't' });
    useReceipts.getState().linkLocal('a', L);
  });

  it('take the service order id by local id, by sale reference, and after a parked sale landed in the outbox', () => {
    mapped({ url: '/pos/orders', localId: L, serverId: 7 });
    mapped({ url: '/pos/orders', ref: 'b', serverId: '8' });
    mapped({ url: '/pos/orders', ref: 'c', localId: L + 1 });
    mapped({ url: '/pos/tables', localId: L + 1, serverId: 99 });
    flushConfirmations();
    expect(ids()).toEqual([['c', null, L + 1], ['b', 8, null], ['a', 7, null]]);
    mapped({ url: '/pos/orders', localId: L + 1, serverId: 9 });
    flushConfirmations();
    expect(ids()[0]).toEqual(['c', 9, null]);
  });

  it('catch up with ids the service gave while the receipts were not loaded', async () => {
    await resetLocalDb();
    await localDb().localIds.bulkPut([{ localId: L, serverId: 12, createdAt: 1 }]);
    await catchUpLocalIds();
    expect(ids()).toEqual([['c', null, null], ['b', null, null], ['a', 12, null]]);
  });
});
