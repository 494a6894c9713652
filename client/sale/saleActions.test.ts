import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSelfHostTestServer } from '../api/testServer';
import { useTerminalContext } from '../auth/terminalContext';
import { DEFAULT_SETTINGS, PROFILE_FEATURES, useSettings } from '../config/settings';
import { toast } from '../layout/toast';
import { INITIAL_CART, useActiveCart } from './activeCart';
import { useHeldOrders } from './heldOrders';
import { completeOrder, holdCart } from './saleActions';

const service = useSelfHostTestServer();
const cart = () => useActiveCart.getState();
const add = (productId: number, times = 1) => {
  for (let i = 0; i < times; i++) cart().addItem({ productId, name: `P${productId}`, unitPrice: 2, price: 2 });
};
let notices: string[];

beforeEach(() => {
  notices = [];
  for (const kind of ['success', 'error'] as const) {
    vi.spyOn(toast, kind).mockImplementation((m: string) => {
      notices.push(`${kind}: ${m}`);
      return '';
    });
  }
  useSettings.setState({ ...DEFAULT_SETTINGS });
  useTerminalContext.setState({ locationId: 3, terminalId: 4 });
  useActiveCart.setState({ ...INITIAL_CART, branchId: 3, terminalId: 4, employeeId: 5 });
  useHeldOrders.setState({ orders: [] });
});
afterEach(() => vi.restoreAllMocks());

const creates = () => service().seen.filter((r) => r.method === 'POST');

describe('Complete Order', () => {
  it('creates the order, renews the cart and keeps the till context', async () => {
    service().reply('/pos/orders', { body: { id: '17' } });
    add(12, 2);
    expect(await completeOrder()).toBe(true);
    expect(creates()).toHaveLength(1);
    expect(creates()[0]!.body).toMatchObject({ location_id: 3, type: 'takeaway', items: [{ menu_item_id: 12, quantity: 2 }] });
    expect(creates()[0]!.headers['idempotency-key']).toMatch(/^order-local-/);
    expect(cart()).toMatchObject({ items: [], branchId: 3, terminalId: 4, employeeId: 5, localOrderId: null });
    expect(notices).toEqual(['success: Order saved to Orders']);
  });

  it.each([
    ['an answer without a usable id', { body: { id: 0 } }],
    ['a refused request', { status: 500, body: {} }],
  ])('%s fails, keeps the cart, and the retry sends the same key', async (_, reply) => {
    service().reply('/pos/orders', reply);
    add(12);
    expect(await completeOrder()).toBe(false);
    expect(cart().items).toHaveLength(1);
    expect(notices).toEqual(['error: Failed to complete order']);
    service().reply('/pos/orders', { body: { id: 8 } });
    expect(await completeOrder()).toBe(true);
    const [first, retry] = creates().map((r) => r.headers['idempotency-key']);
    expect(retry).toBe(first);
    // The same sale, rung up once: the retry states the same time, so its key answers it.
    const [firstBody, retryBody] = creates().map((r) => r.body as { rung_up_at?: string });
    expect(firstBody!.rung_up_at).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect(retryBody!.rung_up_at).toBe(firstBody!.rung_up_at);
  });

  it('on a resumed backend order sends only what the order does not hold yet', async () => {
    cart().resumeBackendOrder(40, [
      { productId: 12, name: 'P12', unitPrice: 2, price: 2 },
      { productId: 12, name: 'P12', unitPrice: 2, price: 2 },
    ]);
    add(12);
    add(13);
    expect(await completeOrder()).toBe(true);
    expect(creates().map((r) => r.path)).toEqual(['/pos/orders/40/items']);
    expect(creates()[0]!.body).toEqual({
      items: [
        { menu_item_id: 12, name: 'P12', quantity: 1, unit_price: 2, discount_pct: 0, tax_rate: 0, notes: '' },
        { menu_item_id: 13, name: 'P13', quantity: 1, unit_price: 2, discount_pct: 0, tax_rate: 0, notes: '' },
      ],
      rung_up_at: expect.any(String),
    });
    expect(cart().items).toEqual([]);
  });

  it('on a resumed order with nothing new sends nothing and still completes', async () => {
    cart().resumeBackendOrder(40, [{ productId: 12, name: 'P12', unitPrice: 2, price: 2 }]);
    expect(await completeOrder()).toBe(true);
    expect(creates()).toEqual([]);
    expect(notices).toEqual(['success: Order saved to Orders']);
  });
});

describe('Hold', () => {
  it.each([
    ['tables on with a table', true, '4', 'Table 4', '4'],
    ['tables off', false, '4', /^Cart /, undefined],
    ['tables on without a table', true, null, /^Cart /, undefined],
  ] as const)('%s', (_, tablesOn, table, label, tableNumber) => {
    useSettings.setState({ features: { ...PROFILE_FEATURES.restaurant, tables: tablesOn } });
    useActiveCart.setState({ tableNumber: table, serverOrderId: 9, customerName: 'Ana' });
    add(12, 3);
    expect(holdCart()).toBe(true);
    const [held] = useHeldOrders.getState().orders;
    expect(held!.label).toMatch(label);
    expect(held!.tableNumber).toBe(tableNumber);
    expect(held!.items).toEqual([expect.objectContaining({ id: '12::', name: 'P12', price: 2, quantity: 3 })]);
    expect(cart()).toMatchObject({ items: [], serverOrderId: null, customerName: null, branchId: 3 });
    expect(notices).toEqual(['success: Order held']);
  });

  it('takes the name given, trimmed, over the suggested label', () => {
    add(12, 1);
    expect(holdCart('  Birthday table ')).toBe(true);
    expect(useHeldOrders.getState().orders[0]!.label).toBe('Birthday table');
  });
});
