import { beforeEach, describe, expect, it } from 'vitest';
import { useCashDrawer } from './cashDrawer';
import { useGiftCards } from './giftCards';
import { useHeldOrders } from './heldOrders';
import { useCashMovementQueue, useOfflineOrderQueue } from './parkedQueues';
import { sanitiseReceipt, useReceipts } from './receipts';

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null') as { state: Record<string, unknown>; version: number } | null;

beforeEach(() => {
  useHeldOrders.setState({ orders: [] });
  useReceipts.setState({ receipts: [] });
  useGiftCards.setState({ cards: [] });
  useCashDrawer.setState({ openingFloat: 0, movements: [], opened: false });
  useOfflineOrderQueue.setState({ entries: [] });
  useCashMovementQueue.setState({ entries: [] });
});

describe('held orders', () => {
  it('holds sanitised lines newest first, and nothing without a label', () => {
    expect(useHeldOrders.getState().hold('   ', [{ id: '1::' }])).toBeUndefined();
    const first = useHeldOrders.getState().hold(' Cart 10:00 ', [{ id: ' 12:: ', name: ' Tea ', price: -3, quantity: 2.9, notes: 'hot' }], ' 4 ', '  ');
    const second = useHeldOrders.getState().hold('Table 2', []);
    expect(first).toMatchObject({ label: 'Cart 10:00', tableNumber: '4', items: [{ id: '12::', name: 'Tea', price: 0, quantity: 2, notes: 'hot' }] });
    expect(first).not.toHaveProperty('note');
    expect(first!.id).toMatch(/^held_[0-9a-z]{8}$/);
    expect(useHeldOrders.getState().orders.map((o) => o.id)).toEqual([second!.id, first!.id]);
    expect(useHeldOrders.getState().release(first!.id)).toEqual(first);
    expect(useHeldOrders.getState().orders).toHaveLength(1);
    expect(stored('pos-held-orders')).toMatchObject({ version: 0, state: { orders: [{ id: second!.id }] } });
  });
});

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

describe('gift cards', () => {
  it('issues, redeems and reports failures in order', () => {
    const g = useGiftCards.getState();
    expect(g.issue('GC1', 0)).toEqual({ ok: false, error: 'Gift card amount must be greater than zero' });
    expect(g.issue('GC1', 50)).toMatchObject({ ok: true, value: { code: 'GC1', balance: 50, active: true } });
    expect(useGiftCards.getState().issue('GC1', 5)).toEqual({ ok: false, error: 'Gift card code already exists' });
    const cases: [string, number, unknown][] = [
      ['GC1', Number.NaN, { ok: false, error: 'Redeem amount must be greater than zero' }],
      ['NOPE', 5, { ok: false, error: 'Card not found' }],
      ['GC1', 60, { ok: false, error: 'Insufficient balance' }],
      ['GC1', 20, { ok: true, value: 30 }],
    ];
    for (const [code, amount, outcome] of cases) expect(useGiftCards.getState().redeem(code, amount)).toEqual(outcome);
    useGiftCards.getState().deactivate('GC1');
    expect(useGiftCards.getState().redeem('GC1', 1)).toEqual({ ok: false, error: 'Card is inactive' });
  });
});

describe('cash drawer ledger', () => {
  it('computes expected cash from the float and signed movements', () => {
    const d = useCashDrawer.getState();
    d.recordCashSale(99, 'before opening');
    d.openDrawer(100);
    const after = useCashDrawer.getState();
    after.recordCashSale(40, 'local-1');
    after.paidIn(10, 'change');
    after.cashDrop(30, 'safe');
    after.paidOut(5, 'milk');
    after.recordCashRefund(-7, 'bad amount');
    after.recordCashRefund(2, 'order 5');
    expect(useCashDrawer.getState().expectedCash()).toBe(113);
    expect(useCashDrawer.getState().movements[0]).toMatchObject({ type: 'refund', amount: 2, reason: 'order 5' });
    expect(useCashDrawer.getState().movements[1]).toMatchObject({ type: 'refund', amount: 0 });
    useCashDrawer.getState().closeDrawer();
    expect(stored('pos-cash-drawer')?.state).toMatchObject({ opened: false, openingFloat: 100 });
  });
});

describe('parked-work queues', () => {
  it('keep newest first through retry, failure and sync', () => {
    const q = useCashMovementQueue.getState();
    const a = q.enqueue({ action: 'drop', payload: { amount: 5 } });
    const b = useCashMovementQueue.getState().enqueue({ action: 'paid_in', payload: { amount: 1 } });
    expect(a.id).toMatch(/^cm_[0-9a-z]{8}$/);
    expect(useCashMovementQueue.getState().entries.map((e) => e.id)).toEqual([b.id, a.id]);
    useCashMovementQueue.getState().retry(a.id);
    useCashMovementQueue.getState().markFailed(a.id, 'Sync failed');
    useCashMovementQueue.getState().markSynced(b.id);
    expect(useCashMovementQueue.getState().entries).toEqual([{ ...a, retries: 1, status: 'failed', lastError: 'Sync failed' }]);
  });

  it('persists the offline order queue with its online flag', () => {
    useOfflineOrderQueue.getState().enqueue({ order: { location_id: 1 } });
    const record = stored('pos-offline-queue');
    expect(record?.state.online).toBe(true);
    expect(record?.state.entries).toHaveLength(1);
  });
});
