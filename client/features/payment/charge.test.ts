import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { send, setRequestLayer } from '../../api/http';
import { useSelfHostTestServer } from '../../api/testServer';
import { useTerminalContext } from '../../auth/terminalContext';
import { HOST_GLOBAL } from '../../bridge/host';
import { DEFAULT_PRINTER, DEFAULT_SETTINGS, useSettings, type PrinterSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { localDb, resetLocalDb } from '../../offline/db';
import { looksLocal } from '../../offline/ids';
import { layerSettled, localFirst, replayOutbox, resetLayerForTests, setClock } from '../../offline/layer';
import { useOfflineOrderQueue } from '../../offline/parkedQueues';
import { useCashDrawer } from '../../sale/ledger';
import { INITIAL_CART, useActiveCart } from '../../sale/activeCart';
import { receiptNumber, useReceipts } from '../../sale/receipts';
import { charge, forgetCreatedOrders, PAYMENT_FAILED, QUEUED_NOTICE } from './charge';
import { paymentFigures, type Tender } from './figures';
import { cartEntries, seatPlan } from './split';

const service = useSelfHostTestServer();
let notices: string[];
let calls: { command: string; args: Record<string, unknown> }[];
let failing: Set<string>;

function fakeHost() {
  window[HOST_GLOBAL] = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      if (failing.has(command)) throw `${command} refused`;
      return `${command} ok`;
    },
    transformCallback: () => 1,
    unregisterCallback: () => undefined,
  };
}

const settings = (printer: Partial<PrinterSettings> = {}) => ({ ...DEFAULT_SETTINGS, printer: { ...DEFAULT_PRINTER, ...printer } });

beforeEach(() => {
  notices = [];
  calls = [];
  failing = new Set();
  for (const kind of ['success', 'error', 'warning'] as const) {
    vi.spyOn(toast, kind).mockImplementation((m: string) => {
      notices.push(`${kind}: ${m}`);
      return '';
    });
  }
  forgetCreatedOrders();
  useSettings.setState(settings());
  useTerminalContext.setState({ locationId: 3, terminalId: 4 });
  useActiveCart.setState({ ...INITIAL_CART, branchId: 3, terminalId: 4, employeeId: 5 });
  useActiveCart.getState().addItem({ productId: 12, name: 'Tea', unitPrice: 10, price: 10 });
  useActiveCart.getState().addItem({ productId: 12, name: 'Tea', unitPrice: 10, price: 10 });
  useOfflineOrderQueue.setState({ entries: [] });
  useCashDrawer.setState({ openingFloat: 0, movements: [], opened: true });
  useReceipts.setState({ receipts: [] });
  fakeHost();
});
afterEach(() => {
  delete window[HOST_GLOBAL];
  vi.restoreAllMocks();
});

const posts = (path: string) => service().seen.filter((r) => r.method === 'POST' && r.path === path);
const figures = paymentFigures(20, 0.08, 3, true);
const run = (tender: Tender, received = 0, s = settings()) => charge({ tender, figures, received, localRef: 'local-abc', settings: s });

describe('charging the cart', () => {
  it('card: creates, charges with its keys, stores the receipt under the order number, renews the cart and earns points', async () => {
    service().reply('/pos/orders', { body: { id: 17 } });
    service().reply('/pos/orders/17/payment', { body: { id: 17, number: 5, status: 'paid' } });
    useActiveCart.getState().setCustomer(9, 'Ana');
    const { outcome } = await run('card');
    expect(outcome).toEqual({ kind: 'online', orderId: 17 });
    const [create] = posts('/pos/orders');
    expect(create!.body).toMatchObject({ location_id: 3, payment_method: 'card', customer_id: 9, items: [{ menu_item_id: 12, quantity: 2, unit_price: 10 }] });
    expect(create!.headers['idempotency-key']).toMatch(/^order-local-/);
    const [paid] = posts('/pos/orders/17/payment');
    expect(paid!.body).toEqual({ payment_method: 'card', amount_paid: 24.6, tip: 3, terminal_id: 4 });
    expect(paid!.headers['idempotency-key']).toMatch(/^charge-local-/);
    expect(useReceipts.getState().receipts[0]).toMatchObject({
      id: 'receipt-local-abc', orderId: 'local-abc', orderNumber: '5', serverOrderId: 17, total: 24.6, payments: [{ method: 'card', amount: 24.6 }],
      printed: { orderNumber: '5', total: 24.6, taxAmount: 1.6, tipAmount: 3, footerMessage: DEFAULT_SETTINGS.receiptFooter },
    });
    expect(useActiveCart.getState()).toMatchObject({ items: [], branchId: 3, customerId: null });
    expect(useCashDrawer.getState().movements).toEqual([]);
    await vi.waitFor(() => expect(posts('/pos/loyalty/earn')).toHaveLength(1));
    expect(posts('/pos/loyalty/earn')[0]!.body).toEqual({ customer_id: 9, points: 24, order_id: 17 });
  });

  it.each<[string, Tender, boolean]>([
    ['card on a new cart', 'card', false],
    ['QR on a new cart', 'qr', false],
    ['cash on a cart bound to a backend order', 'cash', true],
  ])('%s: a refused charge fails and leaves the cart', async (_, tender, bound) => {
    if (bound) useActiveCart.getState().setServerOrderId(40);
    service().reply('/pos/orders', { body: { id: 17 } });
    service().reply(`/pos/orders/${bound ? 40 : 17}/payment`, { status: 402, body: { message: 'declined' } });
    const { outcome } = await run(tender, 30);
    expect(outcome).toEqual({ kind: 'failed', message: PAYMENT_FAILED });
    expect(useActiveCart.getState().items).toHaveLength(1);
    expect(useReceipts.getState().receipts).toEqual([]);
    expect(useOfflineOrderQueue.getState().entries).toEqual([]);
  });

  it("once the service answers, the sale shows the service's prices; what was taken stays as asked", async () => {
    service().reply('/pos/orders', { body: { id: 17 } });
    service().reply('/pos/orders/17/payment', {
      body: { id: 17, status: 'paid', subtotal: 19, discount: 0, tax: 1.52, tip: 4.08, total: 20.52, items: [{ unit_price: 9.5, total: 19, status: 'active' }] },
    });
    const { outcome, settled } = await run('card');
    expect(outcome).toEqual({ kind: 'online', orderId: 17 });
    expect(settled).toMatchObject({ subtotal: 19, tax: 1.52, tip: 4.08, total: 24.6, items: [{ name: 'Tea', unitPrice: 9.5, total: 19 }] });
    expect(useReceipts.getState().receipts[0]).toMatchObject({ total: 24.6, items: [{ name: 'Tea', qty: 2, price: 9.5 }] });
  });

  it('a second tap after a refused charge charges the order already created', async () => {
    service().reply('/pos/orders', { body: { id: 17 } });
    service().reply('/pos/orders/17/payment', { status: 402, body: {} });
    await run('card');
    service().reply('/pos/orders/17/payment', { body: {} });
    expect((await run('card')).outcome).toEqual({ kind: 'online', orderId: 17 });
    expect(posts('/pos/orders')).toHaveLength(1);
    const keys = posts('/pos/orders/17/payment').map((r) => r.headers['idempotency-key']);
    expect(new Set(keys).size).toBe(2);
  });

  describe('cash the service does not take', () => {
    let t = 1_000_000_000_000;
    beforeEach(async () => {
      await layerSettled();
      await resetLocalDb();
      resetLayerForTests(send);
      setClock(() => t);
    });
    afterEach(() => layerSettled());
    const outbox = () => localDb().apiMutations.orderBy('createdAt').toArray();

    it('waits in the outbox with its keys and backs off; the replay creates and charges it once, and the receipt follows', async () => {
      service().reply('/pos/orders', { status: 503, body: {} });
      const { outcome } = await run('cash', 30);
      expect(outcome).toEqual({ kind: 'queued' });
      expect(useOfflineOrderQueue.getState().entries).toEqual([]);
      const [create, pay] = await outbox();
      const firstKey = posts('/pos/orders')[0]!.headers['idempotency-key'];
      expect(create).toMatchObject({ url: '/pos/orders', parked: 1, requestBody: { payment_method: 'cash' }, headers: { 'Idempotency-Key': firstKey } });
      expect(create!.nextAttemptAt).toBeGreaterThan(t);
      // The replay states when the sale was rung up, not when it is sent.
      const rungUp = (posts('/pos/orders')[0]!.body as { rung_up_at?: string }).rung_up_at;
      expect(rungUp).toMatch(/^\d{4}-\d\d-\d\dT/);
      expect((create!.requestBody as { rung_up_at?: string }).rung_up_at).toBe(rungUp);
      const localId = create!.optimisticResponse.id as number;
      expect(pay).toMatchObject({ url: `/pos/orders/${localId}/payment`, requestBody: { payment_method: 'cash', amount_paid: 24.6 } });
      expect(useCashDrawer.getState().movements[0]).toMatchObject({ type: 'sale', amount: 24.6, reason: 'local-abc' });
      expect(useReceipts.getState().receipts[0]!.localOrderId).toBe(localId);
      expect(useActiveCart.getState().items).toEqual([]);
      expect(notices).toContain(`warning: ${QUEUED_NOTICE}`);

      service().reply('/pos/orders', { body: { id: 41, number: 7 } });
      service().reply('/pos/orders/41/payment', { body: { id: 41, status: 'paid' } });
      await replayOutbox();
      expect(posts('/pos/orders')).toHaveLength(1);
      t = create!.nextAttemptAt!;
      await replayOutbox();
      expect(posts('/pos/orders').map((r) => r.headers['idempotency-key'])).toEqual([firstKey, firstKey]);
      expect(posts('/pos/orders/41/payment').map((r) => r.headers['idempotency-key'])).toEqual([pay!.headers['Idempotency-Key']]);
      expect(await outbox()).toEqual([]);
      await vi.waitFor(() => expect(useReceipts.getState().receipts[0]!.serverOrderId).toBe(41));
    });

    it('when the order was created but the charge failed, the replay charges that order and creates none', async () => {
      service().reply('/pos/orders', { body: { id: 17 } });
      service().reply('/pos/orders/17/payment', { status: 503, body: {} });
      await run('cash', 30);
      const [entry] = await outbox();
      expect(entry).toMatchObject({ url: '/pos/orders/17/payment', parked: 1 });
      const chargeKey = posts('/pos/orders/17/payment')[0]!.headers['idempotency-key'];
      service().reply('/pos/orders/17/payment', { body: {} });
      t = entry!.nextAttemptAt!;
      await replayOutbox();
      expect(posts('/pos/orders')).toHaveLength(1);
      const replayed = posts('/pos/orders/17/payment')[1]!;
      expect(replayed.headers['idempotency-key']).toBe(chargeKey);
      expect(replayed.body).toEqual({ payment_method: 'cash', amount_paid: 24.6, tip: 3, amount_tendered: 30, change: 5.4, terminal_id: 4 });
      expect(await outbox()).toEqual([]);
    });
  });

  it('a resumed order gets the lines rung up after the resume before it is charged', async () => {
    useActiveCart.setState({ ...INITIAL_CART });
    useActiveCart.getState().resumeBackendOrder(40, [{ productId: 12, name: 'Tea', unitPrice: 10, price: 10, orderItemId: 701 }]);
    useActiveCart.getState().addItem({ productId: 12, name: 'Tea', unitPrice: 10, price: 10 });
    useActiveCart.getState().addItem({ productId: 13, name: 'Cake', unitPrice: 4, price: 4 });
    expect((await run('card')).outcome).toEqual({ kind: 'online', orderId: 40 });
    expect(posts('/pos/orders')).toEqual([]);
    expect(posts('/pos/orders/40/items')[0]!.body).toMatchObject({ items: [{ menu_item_id: 12, quantity: 1 }, { menu_item_id: 13, quantity: 1 }] });
    expect(posts('/pos/orders/40/payment')).toHaveLength(1);
  });

  it('a resumed backend order keeps the backend line ids a split by seat needs', () => {
    useActiveCart.setState({ ...INITIAL_CART });
    useActiveCart.getState().resumeBackendOrder(40, [
      { productId: 12, name: 'Tea', unitPrice: 2, price: 2, orderItemId: 701 },
      { productId: 12, name: 'Tea', unitPrice: 2, price: 2, orderItemId: 701 },
      { productId: 13, name: 'Cake', unitPrice: 4, price: 4, orderItemId: 702 },
    ]);
    const [tea, cake] = useActiveCart.getState().items;
    expect(seatPlan(cartEntries([tea!, cake!]), { [cake!.lineId]: 2 }, 2)).toEqual({ ok: true, parts: 2, splits: [[701], [702]] });
  });
});

describe('a sale while the service is away', () => {
  beforeEach(async () => {
    await layerSettled();
    await resetLocalDb();
    resetLayerForTests(send);
    setRequestLayer(localFirst);
  });
  afterEach(() => setRequestLayer(null));

  it('waits in the outbox, and its receipt takes the service order id when the create replays', async () => {
    service().reply('/pos/orders', { drop: true });
    const { outcome } = await run('cash', 30);
    expect(outcome).toEqual({ kind: 'queued' });
    expect(useOfflineOrderQueue.getState().entries).toEqual([]);
    const waiting = useReceipts.getState().receipts[0]!;
    expect(waiting.serverOrderId).toBeUndefined();
    expect(looksLocal(waiting.localOrderId)).toBe(true);
    expect(receiptNumber(waiting)).toBe('local-abc');

    service().reply('/pos/orders', { body: { id: 41, number: 7, status: 'pending', total: 24.6 } });
    service().reply('/pos/orders/41/payment', { body: { id: 41, status: 'paid' } });
    await replayOutbox();
    expect(posts('/pos/orders/41/payment')).toHaveLength(1);
    await vi.waitFor(() => expect(useReceipts.getState().receipts[0]!.serverOrderId).toBe(41));
    expect(useReceipts.getState().receipts[0]!.localOrderId).toBeUndefined();
    expect(receiptNumber(useReceipts.getState().receipts[0]!)).toBe('7');
  });
});
