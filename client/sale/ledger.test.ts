import { beforeEach, describe, expect, it } from 'vitest';
import { useCashDrawer } from './ledger';

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null') as { state: Record<string, unknown>; version: number } | null;

beforeEach(() => useCashDrawer.setState({ openingFloat: 0, movements: [], opened: false }));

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
