import { beforeEach, describe, expect, it } from 'vitest';
import { useHeldOrders } from './heldOrders';

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null') as { state: Record<string, unknown>; version: number } | null;

beforeEach(() => useHeldOrders.setState({ orders: [] }));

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
