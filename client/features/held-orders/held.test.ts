import { describe, expect, it } from 'vitest';
import type { HeldOrder } from '../../sale/heldOrders';
import { readServerHeldOrders, releasedLines, resumedProducts, type ServerHeldOrder } from './held';

describe('server held orders', () => {
  const good = { id: 7, total: 12.5, createdAt: 't' };
  it.each<[string, unknown, unknown[]]>([
    ['the number falls back to the id', [good], [{ id: '7', orderNumber: '7', total: 12.5, createdAt: 't' }]],
    ['under orders, with snake keys', { orders: [{ ...good, order_number: 'H-1', customer_name: ' Ana ' }] }, [{ id: '7', orderNumber: 'H-1', customerName: 'Ana', total: 12.5, createdAt: 't' }]],
    ['under data.orders', { data: { orders: [good] } }, [expect.objectContaining({ id: '7' })]],
    ['under data.data', { data: { data: [good] } }, [expect.objectContaining({ id: '7' })]],
    ['a bare data list is not read', { data: [good] }, []],
    ['without id, time, or with a bad total: dropped', [{ ...good, id: ' ' }, { ...good, createdAt: undefined }, { ...good, total: -1 }, { ...good, total: '5' }], []],
  ])('%s', (_, answer, expected) => expect(readServerHeldOrders(answer)).toEqual(expected));

  it('reads items with their defaults', () => {
    const [order] = readServerHeldOrders([{ ...good, items: [{ product_id: 9, qty: 2.5, unit_price: -1 }, { name: ' Tea ', quantity: 3, price: 2 }] }]);
    expect(order!.items).toEqual([
      { name: 'Item', productId: 9, qty: 1, unitPrice: 0 },
      { name: 'Tea', quantity: 3, price: 2 },
    ]);
  });
});

const held = (items: HeldOrder['items']): HeldOrder => ({ id: 'held_x', label: 'Table 4', items, createdAt: 't', tableNumber: '4' });

describe('release', () => {
  it('restores "12::" as a line of 3 of product 12, and a count of 0 as 1', () => {
    const lines = releasedLines(held([{ id: '12::', name: 'Tea', price: 2, quantity: 3 }, { id: '5', name: 'Cake', price: 4, quantity: 0 }]));
    expect(lines?.map((l) => [l.lineId, l.productId, l.name, l.unitPrice, l.quantity])).toEqual([['12::', 12, 'Tea', 2, 3], ['5', 5, 'Cake', 4, 1]]);
  });

  it('keeps the line note, the modifiers and the variant, and drops backend line ids', () => {
    const mods = [{ id: '3', name: 'Oat milk', priceDelta: 0.5 }];
    const [line] = releasedLines(held([{ id: '12:Large:3', productId: 12, name: 'Latte', price: 4.5, quantity: 1, notes: 'Birthday candle', variantName: 'Large', modifiers: mods, orderItemIds: [7] }]))!;
    expect(line).toMatchObject({ lineId: '12:Large:3', notes: 'Birthday candle', variantName: 'Large', modifiers: mods });
    expect(line).not.toHaveProperty('orderItemIds');
  });

  it.each(['abc', ':12', '1.5::'])('stops on a line with id %j', (id) => {
    expect(releasedLines(held([{ id: '1', name: 'A', price: 1, quantity: 1 }, { id, name: 'B', price: 1, quantity: 1 }]))).toBeNull();
  });
});

describe('resume', () => {
  const order = (items: ServerHeldOrder['items'], id = '40'): ServerHeldOrder => ({ id, orderNumber: 'H-40', total: 4, createdAt: 't', items });
  it.each<[string, ServerHeldOrder, unknown]>([
    ['productId when menuItemId is absent, qty copies', order([{ name: 'Tea', productId: 9, qty: 2, price: 1.5 }]), { orderId: 40, ids: [9, 9], price: 1.5 }],
    ['menuItemId first, unit price over price', order([{ name: 'Tea', menuItemId: '3', productId: 9, quantity: 1, unitPrice: 2, price: 5 }]), { orderId: 40, ids: [3], price: 2 }],
    ['an item without any product id', order([{ name: 'Tea', itemId: 'x' }]), null],
    ['an order id that is not a whole number', order([], 'H-40'), null],
  ])('%s', (_, input, expected) => {
    const resumed = resumedProducts(input);
    expect(resumed && { orderId: resumed.orderId, ids: resumed.products.map((p) => p.productId), price: resumed.products[0]?.unitPrice }).toEqual(expected);
  });
});
