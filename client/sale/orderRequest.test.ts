import { describe, expect, it } from 'vitest';
import { INITIAL_CART, type ActiveCartState } from './activeCart';
import { lineFor, type CartLine } from './cart';
import { buildOrderRequest, createdOrderId, linesNotOnOrder } from './orderRequest';

const line = (productId: number, over: Partial<CartLine> = {}): CartLine => ({
  ...lineFor({ productId, name: `P${productId}`, unitPrice: 2.5, price: 2.5 })!,
  ...over,
});

describe('order request', () => {
  const cart: ActiveCartState = { ...INITIAL_CART, tableId: 7, customerId: 3, customerName: 'Ana', items: [line(12, { notes: 'hot', taxRate: 8 }), line(13)] };

  it('carries the cart, leaving out what is missing', () => {
    expect(buildOrderRequest(cart, { locationId: '4', tablesOn: true, guarded: true })).toEqual({
      location_id: 4,
      table_id: 7,
      customer_id: 3,
      customer_name: 'Ana',
      type: 'takeaway',
      notes: '',
      items: [
        { menu_item_id: 12, name: 'P12', quantity: 1, unit_price: 2.5, discount_pct: 0, tax_rate: 8, notes: 'hot' },
        { menu_item_id: 13, name: 'P13', quantity: 1, unit_price: 2.5, discount_pct: 0, tax_rate: 0, notes: '' },
      ],
    });
  });

  it.each<[string, Partial<typeof cart>, { locationId: unknown; tablesOn: boolean }, string[]]>([
    ['tables off drops the table', {}, { locationId: 4, tablesOn: false }, ['table_id']],
    ['a fractional or blank location is missing', {}, { locationId: '4.5', tablesOn: true }, ['location_id']],
    ['no customer, no name', { customerId: null, customerName: null }, { locationId: 4, tablesOn: true }, ['customer_id', 'customer_name']],
  ])('%s', (_, over, options, absent) => {
    const request = buildOrderRequest({ ...cart, ...over }, { ...options, guarded: true }) as unknown as Record<string, unknown>;
    for (const key of absent) expect(request).not.toHaveProperty(key);
  });

  it.each([
    [0.08, 8],
    [0.08875, 8.875],
    [0, undefined],
    [Number.NaN, undefined],
  ])("the till's tax rate %s goes as the order's tax_rate %s percent", (taxRate, sent) => {
    expect(buildOrderRequest(cart, { locationId: 4, tablesOn: true, guarded: true, taxRate }).tax_rate).toBe(sent);
  });

  it.each([
    [true, { quantity: 0, unitPrice: -1 }, { quantity: 1, unit_price: 0 }],
    [true, { quantity: 2, unitPrice: Number.NaN }, { quantity: 2, unit_price: 0 }],
    [false, { quantity: 0, unitPrice: -1 }, { quantity: 0, unit_price: -1 }],
  ])('guarded %s: line %j is sent as %j', (guarded, over, expected) => {
    const request = buildOrderRequest({ ...cart, items: [line(1, over)] }, { locationId: 1, tablesOn: false, guarded });
    expect(request.items[0]).toMatchObject(expected);
  });

  it('the payment variant names the tender and leaves out an empty type', () => {
    const request = buildOrderRequest({ ...cart, orderType: '' }, { locationId: 1, tablesOn: false, guarded: false, paymentMethod: 'qr' });
    expect(request.payment_method).toBe('qr');
    expect(request).not.toHaveProperty('type');
  });
});

describe('the answer to createOrder', () => {
  it.each<[unknown, number | null]>([
    [{ id: '17' }, 17],
    [{ id: 0 }, null],
    [{ id: 0, orderId: 9 }, 9],
    [{ order_id: 5 }, 5],
    [{ id: 2.5 }, null],
    [{}, null],
    [null, null],
  ])('%j gives %j', (answer, id) => expect(createdOrderId(answer)).toBe(id));
});

describe('lines a resumed order does not hold', () => {
  it('are new lines and the extra quantity of held ones', () => {
    const items = [line(1, { quantity: 3 }), line(2, { quantity: 1 }), line(3, { quantity: 2 })];
    const missing = linesNotOnOrder({ items, resumedLines: { '1::': 1, '2::': 1 } });
    expect(missing.map(({ line: l, quantity }) => [l.lineId, quantity])).toEqual([['1::', 2], ['3::', 2]]);
  });
});
