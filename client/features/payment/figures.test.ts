// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { cashChange, roundMinor } from '../../money/money';
import type { CartLine } from '../../sale/cart';
import {
  addAmount, canConfirm, loyaltyPoints, multiPayProblem, paymentFigures, qrLink, receivedAmount, remainingOf, settle,
  type TenderLine, type TenderMethod,
} from './figures';
import { dominant } from './settle';

const tenders = (...pairs: [TenderMethod, number][]): TenderLine[] => pairs.map(([method, amount], i) => ({ id: `p${i}`, method, amount, createdAt: '' }));

const line = (name: string, unitPrice: number, quantity: number, extra: Partial<CartLine> = {}): CartLine => ({
  lineId: `${name}::`, id: `${name}::`, productId: 1, name, unitPrice, price: unitPrice, quantity, modifiers: [], discountPct: 0, discountAmount: 0, taxRate: 0, status: 'pending', ...extra,
});

describe('payment screen figures', () => {
  it('20.00 at 8 % with a 15 % tip totals 24.60 and charges 24.6', () => {
    const f = paymentFigures(20, 0.08, 20 * 0.15, true);
    expect(f.tip).toBeCloseTo(3, 10);
    expect(f.total).toBeCloseTo(24.6, 10);
    const settled = settle([line('Tea', 10, 2)], f, 0, 'card');
    expect(settled).toMatchObject({ subtotal: 20, tax: 1.6, tip: 3, total: 24.6, amountPaid: 24.6, change: 0 });
    expect(paymentFigures(20, 0.08, 3, false).total).toBeCloseTo(21.6, 10);
  });

  it.each<[string, string, boolean, number | null]>([
    ['30 received covers 24.60 with 5.40 change', '30', true, 5.4],
    ['24.59 received does not cover 24.60', '24.59', false, null],
    ['exact cash covers with no change', '24.60', true, 0],
    ['an empty field', '', false, null],
    ['text that is no number', 'abc', false, null],
  ])('cash: %s', (_, typed, allowed, change) => {
    const received = receivedAmount(typed);
    expect(canConfirm({ tender: 'cash', busy: false, total: 24.6, received })).toBe(allowed);
    if (change !== null) expect(cashChange(received, 24.6)).toBe(change);
  });

  it('exact cash covers a total with a fraction of a cent, as shown and charged', () => {
    const total = paymentFigures(21.3, 0.08, 0, false).total;
    expect(total).toBeGreaterThan(23);
    expect(canConfirm({ tender: 'cash', busy: false, total, received: receivedAmount('23.00') })).toBe(true);
    expect(canConfirm({ tender: 'cash', busy: false, total, received: receivedAmount('22.99') })).toBe(false);
  });

  it('prints what was received and the change for cash', () => {
    const settled = settle([line('Tea', 10, 2)], paymentFigures(20, 0.08, 3, true), 30, 'cash');
    expect(settled).toMatchObject({ total: 24.6, amountPaid: 30, change: 5.4 });
  });

  it('confirm rules of card, QR and a running charge', () => {
    const base = { busy: false, total: 10, received: 0 };
    expect(canConfirm({ ...base, tender: 'card' })).toBe(true);
    // QR has the one confirm button, pressed once the payment notification is in.
    expect(canConfirm({ ...base, tender: 'qr' })).toBe(true);
    expect(canConfirm({ ...base, tender: 'card', busy: true })).toBe(false);
    expect(canConfirm({ ...base, tender: 'cash', total: 0, received: 5 })).toBe(false);
  });

  it("QR link carries the reference encoded and the amount in the currency's minor unit", () => {
    expect(qrLink('https://pay.example/', 'local-ab c', 24.6)).toBe('https://pay.example/checkout?ref=local-ab%20c&amount=24.60');
    expect(qrLink('https://pay.example', 'r', 24.605)).toBe('https://pay.example/checkout?ref=r&amount=24.61');
    expect(qrLink('https://pay.example', 'r', 1234.5, 'JPY')).toBe('https://pay.example/checkout?ref=r&amount=1235');
  });

  it.each([
    [24.6, 24],
    [0.99, 0],
    [-3, 0],
    [Number.NaN, 0],
  ])('loyalty points for %s: %s', (total, points) => expect(loyaltyPoints(total)).toBe(points));
});

describe('amounts that leave the till', () => {
  it.each<[string, CartLine[], number, number]>([
    ['thirds', [line('Cake', 3.333, 3)], 0.0825, 0],
    ['many small lines', Array.from({ length: 7 }, (_, i) => line(`L${i}`, 0.1 + i * 0.015, i + 1)), 0.07, 1.234],
    ['a percentage discount', [line('Wine', 12.99, 3, { discountPct: 12.5 })], 0.2, 0],
    ['an amount discount and a modifier', [line('Burger', 8.455, 2, { discountAmount: 1.111, modifiers: [{ id: 'm', name: 'Cheese', priceDelta: 0.505 }] })], 0.08, 2.005],
  ])('reconcile: %s', (_, lines, rate, tip) => {
    const base = lines.reduce((s, l) => s + l.quantity * (l.unitPrice + l.modifiers.reduce((m, x) => m + x.priceDelta, 0)) * (1 - l.discountPct / 100) - l.discountAmount, 0);
    const s = settle(lines, paymentFigures(base, rate, tip, true), 0, 'card');
    for (const item of s.items) {
      expect(Math.abs(item.unitPrice * item.quantity - item.total)).toBeLessThan(0.005);
      expect(item.total).toBe(roundMinor(item.total));
    }
    expect(s.subtotal).toBe(roundMinor(s.items.reduce((a, i) => a + i.total, 0)));
    expect(Math.abs(s.subtotal - s.discount + s.tax + s.tip - s.total)).toBeLessThan(0.005);
    expect(Math.abs(s.total - (base + base * rate + tip))).toBeLessThanOrEqual(0.02);
    expect(s.amountPaid).toBe(s.total);
  });

  it.each([
    [1.005, 'USD', 1.01],
    [2.675, 'USD', 2.68],
    [-1.005, 'USD', -1.01],
    [1234.5, 'JPY', 1235],
    [1.2345, 'BHD', 1.235],
  ])('roundMinor(%s, %s) = %s', (amount, currency, expected) => expect(roundMinor(amount, currency)).toBe(expected));
});

describe('multi-pay', () => {
  it.each<[string, TenderLine[], TenderMethod, number]>([
    ['cash 30 and card 25', tenders(['cash', 30], ['card', 25]), 'cash', 55],
    ['cash 27.50 then card 27.50: the first wins a tie', tenders(['cash', 27.5], ['card', 27.5]), 'cash', 55],
    ['card 27.50 then cash 27.50', tenders(['card', 27.5], ['cash', 27.5]), 'card', 55],
    ['two card lines outweigh one cash line', tenders(['cash', 20], ['card', 15], ['card', 15]), 'card', 50],
  ])('%s', (_, lines, method, paid) => {
    expect(dominant(lines)).toBe(method);
    expect(remainingOf(55, lines)).toBe(Math.max(0, 55 - paid));
  });

  it('"Add Payment" adds the remaining amount for an empty field and caps larger ones', () => {
    expect(addAmount('', 55)).toBe(55);
    expect(addAmount('60', 25)).toBe(25);
    expect(addAmount('0', 25)).toBeNull();
    expect(addAmount('-2', 25)).toBeNull();
    expect(addAmount('x', 25)).toBeNull();
  });

  it.each<[number | null, TenderLine[], string | null]>([
    [null, tenders(['cash', 5]), 'Select a valid order before charging.'],
    [4, [], 'Add at least one payment before charging.'],
    [4, tenders(['cash', 0]), 'Payment amounts must be greater than zero.'],
    [4, tenders(['cash', 5]), null],
  ])('charge checks: order %s', (id, lines, problem) => expect(multiPayProblem(id, lines)).toBe(problem));
});
