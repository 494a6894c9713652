import { beforeEach, describe, expect, it } from 'vitest';
import { CART_KEY, INITIAL_CART, useActiveCart } from './activeCart';
import { cartFigures, lineFor, panelFigures, type CartLine, type CartProduct } from './cart';
import { formatMoney, lineTotal } from '../money/money';

const product = (productId: number, unitPrice: number, extra: Partial<CartProduct> = {}): CartProduct => ({
  productId, name: `P${productId}`, unitPrice, price: unitPrice, ...extra,
});
const line = (over: Partial<CartLine>): CartLine => ({ ...lineFor(product(1, 10))!, ...over });
const cart = () => useActiveCart.getState();

beforeEach(() => {
  localStorage.clear();
  useActiveCart.setState({ ...INITIAL_CART });
});

describe('line totals', () => {
  it.each([
    ['plain', { unitPrice: 10, quantity: 2 }, 20],
    ['percentage wins over amount', { unitPrice: 10, quantity: 2, discountPct: 10, discountAmount: 5 }, 18],
    ['amount discount', { unitPrice: 10, quantity: 2, discountAmount: 5 }, 15],
    ['amount above gross stops at 0', { unitPrice: 10, quantity: 1, discountAmount: 25 }, 0],
    ['modifier deltas per unit, negative ones count 0', {
      unitPrice: 10, quantity: 2,
      modifiers: [{ id: 'a', name: 'A', priceDelta: 1.5 }, { id: 'b', name: 'B', priceDelta: -4 }],
    }, 23],
  ] as const)('%s', (_, over, expected) => {
    expect(lineTotal(line(over as Partial<CartLine>))).toBeCloseTo(expected, 10);
  });
});

describe('cart figures', () => {
  const twoLines = [line({ lineId: 'a', unitPrice: 60, taxRate: 10 }), line({ lineId: 'b', unitPrice: 40, taxRate: 0 })];
  it.each([
    ['percentage order discount', { type: 'percentage', value: 50 }],
    ['amount order discount takes the same share', { type: 'fixed', value: 50 }],
  ])('%s: subtotal 100, discount 50, tax 3, total 53', (_, orderDiscount) => {
    const f = cartFigures({ items: twoLines, orderDiscount, tipAmount: 0, payments: [] });
    expect(f.subtotal).toBeCloseTo(100);
    expect(f.discountTotal).toBeCloseTo(50);
    expect(f.taxTotal).toBeCloseTo(3);
    expect(f.total).toBeCloseTo(53);
  });

  it('amount discount on an empty cart divides by 1 and the total never goes below 0', () => {
    const f = cartFigures({ items: [], orderDiscount: { type: 'fixed', value: 5 }, tipAmount: 0, payments: [] });
    expect(f).toMatchObject({ subtotal: 0, taxTotal: 0, total: 0, discountTotal: 5 });
  });

  it('tip, payments, amount due and item count', () => {
    const items = [line({ lineId: 'a', unitPrice: 5, quantity: 3 })];
    const f = cartFigures({ items, orderDiscount: null, tipAmount: 2, payments: [{ amount: 10 }, { amount: -3 }] });
    expect(f).toMatchObject({ total: 17, amountPaid: 10, amountDue: 7, itemCount: 3 });
    expect(cartFigures({ items, orderDiscount: null, tipAmount: 0, payments: [{ amount: 50 }] }).amountDue).toBe(0);
  });

  // The panel's figures as the cashier sees them, through the money formatter.
  it.each([
    ['no item tax rates: 3 × 2.50 and 1 × 4.00', [product(1, 2.5), product(1, 2.5), product(1, 2.5), product(2, 4)], ['$11.50', '$0.92', '$12.42']],
    ['one line of 10.00 with its own 5 %', [product(3, 10, { taxRate: 5 })], ['$10.50', '$0.84', '$11.34']],
  ])('%s', (_, products, [sub, tax, total]) => {
    for (const p of products) cart().addItem(p);
    const p = panelFigures(cart().figures().total, 0.08);
    expect([formatMoney(p.subtotal), formatMoney(p.tax), formatMoney(p.total)]).toEqual([sub, tax, total]);
    expect(p.taxLabel).toBe('Tax (8%)');
  });
});

describe('cart operations', () => {
  it('the same product three times is one line of 3; identity covers variant and modifier ids', () => {
    for (let i = 0; i < 3; i++) cart().addItem(product(12, 4));
    expect(cart().items).toHaveLength(1);
    expect(cart().items[0]).toMatchObject({ lineId: '12::', id: '12::', quantity: 3, discountPct: 0, discountAmount: 0, status: 'pending', taxRate: 0 });
    const mods = (ids: string[]) => ids.map((id) => ({ id, name: id, priceDelta: 1 }));
    cart().addItem(product(12, 4, { variantName: 'Large', modifiers: mods(['b', 'a']) }));
    cart().addItem(product(12, 4, { variantName: 'Large', modifiers: mods(['a', 'b']) }));
    expect(cart().items.map((l) => [l.lineId, l.quantity])).toEqual([['12::', 3], ['12:Large:a,b', 2]]);
  });

  it('normalises what it is given', () => {
    cart().addItem(product(7.9, -3, { modifiers: [{ id: 'm', name: 'M', priceDelta: Number.NaN }] }));
    expect(cart().items[0]).toMatchObject({ productId: 7, unitPrice: 0, price: 0 });
    expect(cart().items[0]!.modifiers[0]!.priceDelta).toBe(0);
    cart().addItem(product(0, 3));
    expect(cart().items).toHaveLength(1);
  });

  it.each([
    [2.7, 2],
    [0.4, null],
    [0, null],
    [-1, null],
    [Number.NaN, null],
    [5, 5],
  ])('updateQuantity %s gives %s', (q, expected) => {
    cart().addItem(product(1, 1));
    cart().updateQuantity('1::', q);
    expect(cart().items[0]?.quantity ?? null).toBe(expected);
  });

  it('notes are kept as typed; remove drops one line', () => {
    cart().addItem(product(1, 1));
    cart().addItem(product(2, 1));
    cart().updateItemNotes('1::', '  no ice ');
    expect(cart().items[0]!.notes).toBe('  no ice ');
    cart().removeItem('1::');
    expect(cart().items.map((l) => l.lineId)).toEqual(['2::']);
  });

  it.each([
    ['setItemDiscount clamps', (c: ReturnType<typeof cart>) => c.setItemDiscount('1::', 150, -2), { discountPct: 100, discountAmount: 0 }],
    ['setItemDiscount non-finite', (c: ReturnType<typeof cart>) => c.setItemDiscount('1::', Number.NaN, Infinity), { discountPct: 0, discountAmount: 0 }],
  ])('%s', (_, act, expected) => {
    cart().addItem(product(1, 1));
    act(cart());
    expect(cart().items[0]).toMatchObject(expected);
  });

  it('field setters normalise ids, names and amounts', () => {
    const c = cart();
    c.setOrderDiscount({ type: 'percentage', value: 140 });
    expect(cart().orderDiscount).toEqual({ type: 'percentage', value: 100 });
    c.setOrderDiscount({ type: 'fixed', value: -4 });
    expect(cart().orderDiscount).toEqual({ type: 'fixed', value: 0 });
    c.setTip(-1);
    c.setCustomer('9', '  Ann  ');
    expect(cart()).toMatchObject({ tipAmount: 0, customerId: 9, customerName: 'Ann' });
    c.setCustomer('x', 'Ann');
    expect(cart()).toMatchObject({ customerId: null, customerName: null });
    c.setTable(3.5, 'no');
    c.setTableNumber('  ');
    c.setServerOrderId('17');
    c.setOrderNumber(' A-1 ');
    expect(cart()).toMatchObject({ tableId: 3, floorId: null, tableNumber: null, serverOrderId: 17, orderNumber: 'A-1' });
    c.setContext(1, 2, 'abc');
    expect(cart()).toMatchObject({ branchId: null, terminalId: null, employeeId: null });
    c.addPayment({ amount: Number.NaN, method: 'cash' });
    c.addPayment({ amount: 5 });
    c.removePayment(0);
    expect(cart().payments).toEqual([{ amount: 5 }]);
    c.holdOrder('Bob');
    c.resumeOrder();
    expect(cart()).toMatchObject({ isHeld: false, holdLabel: '' });
  });

  it('clearCart resets the context too; newOrder keeps it and starts a fresh local order id', () => {
    const fill = () => {
      cart().setContext(3, 4, 7);
      cart().addItem(product(1, 1));
      cart().setTableNumber('12');
    };
    fill();
    cart().clearCart();
    expect(cart()).toMatchObject({ ...INITIAL_CART });
    fill();
    cart().newOrder();
    expect(cart()).toMatchObject({ ...INITIAL_CART, branchId: 3, terminalId: 4, employeeId: 7, localOrderId: expect.stringMatching(/^local-\d+-[0-9a-z]{6}$/) });
  });
});

describe('persistence', () => {
  it('writes every change under pos-active-cart, version 1, and restores it', async () => {
    cart().addItem(product(5, 2.5));
    cart().updateItemNotes('5::', 'warm');
    const stored = JSON.parse(localStorage.getItem(CART_KEY)!);
    expect(stored.version).toBe(1);
    expect(stored.state.items[0]).toMatchObject({ lineId: '5::', notes: 'warm', quantity: 1 });
    expect(Object.keys(stored.state).sort()).toEqual(Object.keys(INITIAL_CART).sort());

    const raw = localStorage.getItem(CART_KEY)!;
    useActiveCart.setState({ ...INITIAL_CART });
    localStorage.setItem(CART_KEY, raw);
    await useActiveCart.persist.rehydrate();
    expect(cart().items[0]).toMatchObject({ lineId: '5::', notes: 'warm', unitPrice: 2.5 });
  });

  it('restores a partial stored line whole and drops lines it cannot address', async () => {
    localStorage.setItem(CART_KEY, JSON.stringify({ version: 1, state: { items: [{ lineId: '1::', quantity: 2.5 }, { quantity: 1 }, null], serverOrderId: 77 } }));
    await useActiveCart.persist.rehydrate();
    expect(cart().items).toEqual([expect.objectContaining({ lineId: '1::', productId: 1, quantity: 2, name: 'Item', unitPrice: 0, modifiers: [] })]);
    expect(cart().serverOrderId).toBe(77);
    expect(cartFigures(cart()).total).toBe(0);
  });
});
