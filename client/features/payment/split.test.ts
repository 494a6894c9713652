// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { CartLine } from '../../sale/cart';
import { cartEntries, NOT_SYNCED, seatPlan, shareOf, TOO_FEW } from './split';

const line = (lineId: string, orderItemIds?: number[]): CartLine => ({
  lineId, id: lineId, productId: 1, name: lineId, unitPrice: 1, price: 1, quantity: 1, modifiers: [], discountPct: 0, discountAmount: 0, taxRate: 0, status: 'pending',
  ...(orderItemIds ? { orderItemIds } : {}),
});

describe('split by seat', () => {
  it.each<[string, CartLine[], Record<string, number>, number, ReturnType<typeof seatPlan>]>([
    ['a resumed order over two seats sends its backend lines', [line('12::', [701, 702]), line('13::', [703])], { '13::': 2 }, 2, { ok: true, parts: 2, splits: [[701, 702], [703]] }],
    ['empty seats are dropped', [line('12::', [701]), line('13::', [703])], { '13::': 3 }, 3, { ok: true, parts: 3, splits: [[701], [703]] }],
    ['a line rung up after the resume is not on the order yet', [line('12::', [701]), line('14::')], { '14::': 2 }, 2, { ok: false, message: NOT_SYNCED }],
    ['an empty cart', [], {}, 2, { ok: false, message: TOO_FEW }],
    ['everything on one seat', [line('12::', [701]), line('13::', [703])], {}, 2, { ok: false, message: TOO_FEW }],
  ])('%s', (_, lines, seats, parts, plan) => expect(seatPlan(cartEntries(lines), seats, parts)).toEqual(plan));

  it('shares carry the tax: 21.49 over lines of 9.95 and 9.95 is 10.745 each', () => {
    expect(shareOf(21.49, 9.95, 19.9)).toBeCloseTo(10.745, 9);
    expect(shareOf(21.49, 0, 0)).toBe(0);
  });
});
