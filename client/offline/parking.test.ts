import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api/catalogue';
import { send, setRequestLayer, unwrap } from '../api/http';
import { useSelfHostTestServer } from '../api/testServer';
import { localDb, resetLocalDb } from './db';
import { ID_MAPPED_EVENT, type IdMapped } from './events';
import { adoptParkedSales, layerSettled, localFirst, replayOutbox, resetLayerForTests, setClock } from './layer';
import { parkSale } from './park';
import { useOfflineOrderQueue, type ParkedSale } from './parkedQueues';

const server = useSelfHostTestServer();
let t = 1_800_000_000_000;
let offline = false;

beforeEach(async () => {
  await layerSettled();
  await resetLocalDb();
  resetLayerForTests(send);
  setClock(() => t);
  setRequestLayer(localFirst);
  useOfflineOrderQueue.setState({ entries: [], online: true });
  offline = false;
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => !offline);
});
afterEach(async () => {
  setRequestLayer(null);
  await layerSettled();
});

const outbox = () => localDb().apiMutations.orderBy('createdAt').toArray();
const posts = (path: string) => server().seen.filter((s) => s.method === 'POST' && s.path === path);
const keysTo = (path: string) => posts(path).map((s) => s.headers['idempotency-key']);
const sale = (n: number, extra: Partial<ParkedSale> = {}): ParkedSale => ({
  order: { items: [{ menu_item_id: n, quantity: 1 }], payment_method: 'cash' },
  idempotencyKey: `order-${n}`,
  charge: { payment_method: 'cash', amount_paid: n },
  chargeKey: `charge-${n}`,
  saleRef: `local-${n}`,
  ...extra,
});

describe('parked sales in the outbox', () => {
  it('what an older page left (queued writes in the database, parked sales beside it) all reaches the service once', async () => {
    // The older page: a sale made offline waits in the outbox...
    offline = true;
    const made = (await unwrap(api.createOrder({ items: [{ menu_item_id: 5, quantity: 1 }] }, 'order-offline'))) as { id: number };
    await unwrap(api.chargeOrder(made.id, { payment_method: 'cash', amount_paid: 5 }, 'charge-offline'));
    // ...and three sales it parked in local storage: one new, one it was sending when it closed,
    // one whose order the service had already made.
    const q = useOfflineOrderQueue.getState();
    q.enqueue(sale(1));
    q.retry(q.enqueue(sale(2)).id);
    q.enqueue(sale(3, { orderId: 17 }));
    const stored = localStorage.getItem('pos-offline-queue');
    expect(JSON.parse(stored!).state.entries).toHaveLength(3);
    await layerSettled();

    // The new page moves them in; a move cut short before the list was cleared is done again.
    expect(await adoptParkedSales()).toBe(5);
    expect(useOfflineOrderQueue.getState().entries).toEqual([]);
    useOfflineOrderQueue.setState({ entries: JSON.parse(stored!).state.entries });
    expect(await adoptParkedSales()).toBe(0);
    expect(await outbox()).toHaveLength(7);

    const mapped: IdMapped[] = [];
    const listen = (e: Event) => mapped.push((e as CustomEvent<IdMapped>).detail);
    window.addEventListener(ID_MAPPED_EVENT, listen);
    offline = false;
    server().reply('/pos/orders', { body: { id: 41, number: 'A1' } });
    await replayOutbox();
    window.removeEventListener(ID_MAPPED_EVENT, listen);

    expect(keysTo('/pos/orders').sort()).toEqual(['order-1', 'order-2', 'order-offline'].sort());
    expect(keysTo('/pos/orders/41/payment').sort()).toEqual(['charge-1', 'charge-2', 'charge-offline'].sort());
    expect(keysTo('/pos/orders/17/payment')).toEqual(['charge-3']);
    expect(await outbox()).toEqual([]);
    // The receipts of the parked sales are filed under their reference: the mapping names it.
    expect(mapped.filter((m) => m.ref !== undefined).map((m) => [m.ref, m.serverId])).toEqual([
      ['local-1', 41],
      ['local-2', 41],
    ]);
  });

  it('a sale the service refuses backs off without holding back later writes, and goes once it is taken', async () => {
    server().reply('/pos/orders', { status: 422, body: { message: 'Shift not open.' } });
    const { localOrderId } = await parkSale(sale(1), 'Shift not open.');
    expect(localOrderId).not.toBeNull();
    const [create] = await outbox();
    t = create!.nextAttemptAt!;
    await replayOutbox();
    const [backingOff] = await outbox();
    expect(backingOff).toMatchObject({ id: create!.id, status: 'failed', lastError: 'Shift not open.' });
    expect(backingOff!.refused).toBeFalsy();
    expect(backingOff!.nextAttemptAt).toBeGreaterThan(t);

    // A later write is not held behind it.
    offline = true;
    await unwrap(api.cashDrop({ amount: 5, session_id: 2 }, 'drop-1'));
    offline = false;
    await replayOutbox();
    expect(keysTo('/pos/cash/drop')).toEqual(['drop-1']);
    expect(posts('/pos/orders/41/payment')).toEqual([]);

    server().reply('/pos/orders', { body: { id: 41 } });
    t = backingOff!.nextAttemptAt!;
    await replayOutbox();
    expect(keysTo('/pos/orders')).toEqual(['order-1', 'order-1']);
    expect(keysTo('/pos/orders/41/payment')).toEqual(['charge-1']);
    expect(await outbox()).toEqual([]);
  });

  it('a sale the database cannot take is kept in local storage and joins the outbox once it can', async () => {
    localDb().close();
    expect(await parkSale(sale(1), 'Bad gateway')).toEqual({ localOrderId: null });
    expect(useOfflineOrderQueue.getState().entries).toMatchObject([{ saleRef: 'local-1', chargeKey: 'charge-1' }]);
    await resetLocalDb();
    expect(await adoptParkedSales()).toBe(2);
    expect((await outbox()).map((m) => m.headers['Idempotency-Key'])).toEqual(['order-1', 'charge-1']);
    expect(useOfflineOrderQueue.getState().entries).toEqual([]);
  });
});
