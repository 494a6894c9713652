import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api/catalogue';
import { browser } from '../api/browser';
import { ApiError } from '../api/errors';
import { request, send, setRequestLayer, unwrap } from '../api/http';
import { useSelfHostTestServer } from '../api/testServer';
import { localDb, resetLocalDb, type Mutation } from './db';
import {
  CACHED_LIST_MAX,
  layerSettled,
  JOURNAL_MAX_AGE_MS,
  localFirst,
  NEEDS_CONNECTION,
  OFFLINE_NO_COPY,
  pruneJournal,
  SNAPSHOTS_KEPT,
  recoverInterrupted,
  replayOutbox,
  resetLayerForTests,
  setClock,
} from './layer';
import { snapshotKey } from './rules';

const server = useSelfHostTestServer();

beforeEach(async () => {
  await layerSettled();
  await resetLocalDb();
  resetLayerForTests(send);
  setRequestLayer(localFirst);
  // A 401 sends the page to sign in; here it stays.
  vi.spyOn(browser, 'assign').mockImplementation(() => {});
  offline = false;
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => !offline);
});
afterEach(() => setRequestLayer(null));

let offline = false;
const goOffline = () => (offline = true);
const goOnline = () => (offline = false);
const cachedOrders = async (params?: Record<string, unknown>) =>
  (await localDb().apiSnapshots.get(snapshotKey('get', '/pos/orders', params)))?.responseBody as { orders: Record<string, unknown>[] };
const outbox = () => localDb().apiMutations.orderBy('createdAt').toArray();
const writesSeen = () => server().seen.filter((s) => s.method !== 'GET');

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (e) {
    return e as ApiError;
  }
  throw new Error('expected a failure');
}

describe('reads', () => {
  it('offline, a read is answered from its last copy and only from one with the same parameters', async () => {
    server().reply('/pos/orders', { body: { orders: [{ id: 1, status: 'paid' }] } });
    await unwrap(api.getOrders({ page: 1 }));
    goOffline();
    expect(await unwrap(api.getOrders({ page: 1 }))).toEqual({ orders: [{ id: 1, status: 'paid' }] });
    const err = await failure(unwrap(api.getOrders({ page: 2 })));
    expect([err.status, err.code, err.message]).toEqual([0, 'NETWORK_ERROR', OFFLINE_NO_COPY]);
    const journal = await localDb().apiRequestLog.orderBy('createdAt').toArray();
    expect(journal.map((j) => j.status)).toEqual(['ok', 'cached']);
  });

  it('a service that does not answer falls back to the copy; a refusal is passed on', async () => {
    server().reply('/pos/tables', { body: [{ id: 2 }] });
    await unwrap(api.getTables());
    server().reply('/pos/tables', { drop: true });
    expect(await unwrap(api.getTables())).toEqual([{ id: 2 }]);
    server().reply('/pos/tables', { status: 404, body: { message: 'No such thing' } });
    expect((await failure(unwrap(api.getTables()))).message).toBe('No such thing');
  });
});

describe('writes', () => {
  it('offline, a new order is answered at once, numbered LOCAL-, and heads the cached list', async () => {
    server().reply('/pos/orders', { body: { orders: [{ id: 1, status: 'paid' }] } });
    await unwrap(api.getOrders({ page: 1, page_size: 20 }));
    goOffline();
    const order = (await unwrap(
      api.createOrder({ items: [{ name: 'Latte', unit_price: 3.5, quantity: 2 }, { name: 'Bun', unit_price: 1, quantity: 1 }] }, 'order-sale-1'),
    )) as Record<string, unknown>;
    expect(order.number).toMatch(/^LOCAL-\d{6}$/);
    expect(order).toMatchObject({ status: 'pending', total: 8, offline: true, pendingSync: true });
    const list = await cachedOrders({ page: 1, page_size: 20 });
    expect(list.orders.map((o) => o.id)).toEqual([order.id, 1]);
    expect(await unwrap(api.getOrders({ page: 1, page_size: 20 }))).toEqual(list);
    const [queued] = await outbox();
    expect(queued).toMatchObject({ method: 'post', url: '/pos/orders', status: 'pending', retries: 0, headers: { 'Idempotency-Key': 'order-sale-1' } });
  });

  it('writes that need the service fail offline and leave nothing queued', async () => {
    goOffline();
    for (const call of [api.heartbeat(1), api.verifyPIN(1, 2, '1234'), api.verifyManagerPin('9999')]) {
      expect((await failure(unwrap(call))).message).toBe(NEEDS_CONNECTION);
    }
    expect(await outbox()).toEqual([]);
  });

  it('online, a refusal is passed on and not queued; a request that gets no answer is queued', async () => {
    server().reply('/pos/cash/drop', { status: 422, body: { message: 'Amount must be above 0.' } });
    expect((await failure(unwrap(api.cashDrop({ amount: -1 })))).message).toBe('Amount must be above 0.');
    expect(await outbox()).toEqual([]);

    server().reply('/pos/cash/drop', { drop: true });
    const answer = await unwrap(api.cashDrop({ amount: 20 }));
    expect(answer).toMatchObject({ amount: 20, pendingSync: true });
    const [queued] = await outbox();
    // The key the lost attempt carried is the one the replay sends.
    const lost = server().seen.filter((s) => s.path === '/pos/cash/drop').pop()!;
    expect(queued!.headers['Idempotency-Key']).toBe(lost.headers['idempotency-key']);
  });

  it('paying an order offline marks it paid in the cached list and in its own copy', async () => {
    server().reply('/pos/orders', { body: { orders: [{ id: 5, status: 'pending' }] } });
    server().reply('/pos/orders/5', { body: { id: 5, status: 'pending' } });
    await unwrap(api.getOrders());
    await unwrap(api.getOrder(5));
    goOffline();
    await unwrap(api.chargeOrder(5, { method: 'cash', amount: 4 }));
    expect((await cachedOrders({})).orders[0]).toMatchObject({ id: 5, status: 'paid' });
    expect(await unwrap(api.getOrder(5))).toMatchObject({ status: 'paid' });
  });

  it('a cached list that sales add to stays bounded, keeping every order still waiting to sync', async () => {
    const orders: Record<string, unknown>[] = Array.from({ length: CACHED_LIST_MAX + 5 }, (_, i) => ({ id: CACHED_LIST_MAX + 5 - i, status: 'paid' }));
    orders.push({ id: 'local-7', status: 'pending', pendingSync: true });
    server().reply('/pos/orders', { body: { orders } });
    await unwrap(api.getOrders());
    server().reply('/pos/orders', { status: 201, body: { id: 900, status: 'pending' } });
    await unwrap(api.createOrder({ items: [{ name: 'Tea', unit_price: 2, quantity: 1 }] }, 'order-sale-5'));
    const ids = (await cachedOrders({})).orders.map((o) => o.id);
    expect(ids.length).toBe(CACHED_LIST_MAX + 1);
    expect([ids[0], ids[CACHED_LIST_MAX - 1], ids[CACHED_LIST_MAX]]).toEqual([900, 7, 'local-7']);
  });

  it('never stores a PIN', async () => {
    server().reply('/pos/users/verify-pin', { body: { ok: true } });
    await unwrap(api.verifyPIN(1, 2, '4321'));
    const rows = [...(await localDb().apiRequestLog.toArray()), ...(await localDb().apiSnapshots.toArray())];
    expect(JSON.stringify(rows)).not.toContain('4321');
  });
});

describe('replay', () => {
  it('an order made and voided offline ends voided on the service, each write sent once with its key', async () => {
    goOffline();
    const order = (await unwrap(api.createOrder({ items: [{ name: 'Tea', unit_price: 2, quantity: 1 }] }, 'order-sale-9'))) as { id: number };
    await unwrap(api.voidOrder(order.id, { reason: 'Manager void' }));
    expect((await cachedOrders()).orders[0]).toMatchObject({ id: order.id, status: 'voided' });
    goOnline();

    server().reply('/pos/orders', { body: { id: 77, status: 'pending', total: 2 } });
    server().reply('/pos/orders/77/void', { body: { id: 77, status: 'voided' } });
    await replayOutbox();

    expect(writesSeen().map((s) => `${s.method} ${s.path}`)).toEqual(['POST /pos/orders', 'POST /pos/orders/77/void']);
    expect(writesSeen()[0]!.headers['idempotency-key']).toBe('order-sale-9');
    expect(writesSeen()[1]!.headers['idempotency-key']).toMatch(/^lf-/);
    expect(await outbox()).toEqual([]);
    const list = (await cachedOrders()).orders;
    expect(list.map((o) => [o.id, o.status, o.pendingSync])).toEqual([[77, 'voided', undefined]]);
    expect(await localDb().localIds.get(order.id)).toMatchObject({ serverId: 77 });
  });

  it('a long outbox goes in order across runs; where the service stops answering, the rest waits untouched', async () => {
    goOffline();
    const order = (await unwrap(api.createOrder({ items: [] }, 'order-long'))) as { id: number };
    for (let n = 1; n <= 120; n++) await unwrap(api.holdOrder(n));
    await unwrap(api.voidOrder(order.id, { reason: 'x' }));
    goOnline();
    server().reply('/pos/orders', { body: { id: 500 } });
    server().reply('/pos/orders/75/hold', { drop: true });
    await replayOutbox();
    const left = await outbox();
    expect(left).toHaveLength(47);
    expect(left.map((m) => [m.url, m.status, m.retries])).toEqual([
      ['/pos/orders/75/hold', 'pending', 1],
      ...Array.from({ length: 45 }, (_, i) => [`/pos/orders/${76 + i}/hold`, 'pending', 0]),
      [`/pos/orders/${order.id}/void`, 'pending', 0],
    ]);
    server().reply('/pos/orders/75/hold', { body: { id: 75, status: 'held' } });
    await replayOutbox();
    expect(await outbox()).toEqual([]);
    const paths = writesSeen().map((w) => w.path);
    expect(paths).toEqual([
      '/pos/orders',
      ...Array.from({ length: 75 }, (_, i) => `/pos/orders/${i + 1}/hold`),
      ...Array.from({ length: 46 }, (_, i) => `/pos/orders/${75 + i}/hold`),
      '/pos/orders/500/void',
    ]);
    const keysOf75 = writesSeen().filter((w) => w.path === '/pos/orders/75/hold').map((w) => w.headers['idempotency-key']);
    expect(new Set(keysOf75).size).toBe(1);
  });

  it('a write made online against a record still only on this till waits behind its create', async () => {
    goOffline();
    const order = (await unwrap(api.createOrder({ items: [] }, 'order-sale-3'))) as { id: number };
    goOnline();
    server().reply('/pos/orders', { drop: true });
    await unwrap(api.holdOrder(order.id));
    expect(writesSeen().filter((s) => s.path.endsWith('/hold'))).toEqual([]);
    server().reply('/pos/orders', { body: { id: 8 } });
    await replayOutbox();
    expect(writesSeen().map((s) => s.path)).toContain('/pos/orders/8/hold');
  });

  // What one replayed write becomes, and whether the writes after it go in the same pass.
  it.each<[string, { status?: number; drop?: boolean }, Partial<Mutation> | null, boolean]>([
    ['accepted: gone', { status: 200 }, null, true],
    ['no answer: waits, the rest wait behind it', { drop: true }, { status: 'pending'}, false],
    ['server error: backs off, the rest wait', { status: 503 }, { status: 'failed'}, false],
    ['refused: stuck for the cashier, the rest go', { status: 422 }, { status: 'failed', refused: 1, lastError: 'Nope.' }, true],
    ['sign-in lapsed: waits, the pass stops', { status: 401 }, { status: 'pending' }, false],
    ['forbidden: stuck, the pass stops', { status: 403 }, { status: 'failed', refused: 1 }, false],
  ])('%s', async (_, reply, after, restSent) => {
    goOffline();
    await unwrap(api.cashDrop({ amount: 5 }));
    await unwrap(api.cashPickup({ amount: 1 }));
    goOnline();
    server().reply('/pos/cash/drop', { ...reply, body: { message: 'Nope.' } });
    server().reply('/pos/cash/pickup', { body: { id: 3 } });
    await replayOutbox();
    const [first, ...rest] = await outbox();
    if (after === null) expect(first?.url).not.toBe('/pos/cash/drop');
    else {
      expect(first).toMatchObject({ url: '/pos/cash/drop', retries: 1, ...after });
      expect(first!.refused ?? 0).toBe(after.refused ?? 0);
    }
    expect(rest.length === 0 && writesSeen().some((s) => s.path === '/pos/cash/pickup')).toBe(restSent);
  });

  it('a write whose staff session lapsed during the outage waits, and goes again as whoever is at the till', async () => {
    goOffline();
    await unwrap(request({ method: 'POST', path: '/pos/orders/4/void', body: {}, headers: { 'X-Staff-Session': 'morning-shift' } }));
    goOnline();
    server().reply('/pos/orders/4/void', { status: 403, body: { message: 'Your staff session has ended; sign in at the till again.' } });
    await replayOutbox();
    const [m] = await outbox();
    expect(m).toMatchObject({ status: 'pending' });
    expect(m!.headers['X-Staff-Session']).toBeUndefined();
    expect(m!.headers['Idempotency-Key']).toMatch(/^lf-[0-9a-f]{32}$/);
    server().reply('/pos/orders/4/void', { body: { id: 4, status: 'voided' } });
    await replayOutbox();
    expect(await outbox()).toEqual([]);
    expect(writesSeen().map((s) => s.headers['idempotency-key'])).toEqual([m!.headers['Idempotency-Key'], m!.headers['Idempotency-Key']]);
  });

  it('an entry a closed page left syncing goes again, with the same key, and is taken once', async () => {
    goOffline();
    await unwrap(api.cashDrop({ amount: 5 }));
    const [m] = await outbox();
    await localDb().apiMutations.update(m!.id, { status: 'syncing' });
    goOnline();
    await replayOutbox();
    expect(writesSeen()).toEqual([]);
    expect(await recoverInterrupted()).toBe(1);
    await Promise.all([replayOutbox(), replayOutbox()]);
    expect(writesSeen().map((s) => s.headers['idempotency-key'])).toEqual([m!.headers['Idempotency-Key']]);
    expect(await outbox()).toEqual([]);
  });
});

describe('journal retention', () => {
  it('drops old entries but keeps those of writes not yet confirmed', async () => {
    const t0 = Date.parse('2026-12-01T10:00:00Z');
    setClock(() => t0);
    server().reply('/pos/tables', { body: [] });
    await unwrap(api.getTables());
    goOffline();
    await unwrap(api.cashDrop({ amount: 5 }));
    setClock(() => t0 + JOURNAL_MAX_AGE_MS + 1);
    expect(await pruneJournal()).toBe(1);
    expect((await localDb().apiRequestLog.toArray()).map((e) => e.status)).toEqual(['queued']);
  });

  it('drops old answers of writes and old copies of single orders, not lists or orders still waiting', async () => {
    const t0 = Date.parse('2026-12-01T10:00:00Z');
    setClock(() => t0);
    server().reply('/pos/orders', { body: { orders: [] } });
    server().reply('/pos/orders/4', { body: { id: 4, status: 'paid' } });
    server().reply('/pos/cash/drop', { status: 201, body: { id: 1 } });
    await unwrap(api.getOrders());
    await unwrap(api.getOrder(4));
    await unwrap(api.cashDrop({ amount: 5 }));
    goOffline();
    const local = (await unwrap(api.createOrder({ items: [{ name: 'Tea', unit_price: 2, quantity: 1 }] }, 'order-sale-6'))) as { id: number };
    setClock(() => t0 + JOURNAL_MAX_AGE_MS + 1);
    await pruneJournal();
    const left = (await localDb().apiSnapshots.toArray()).map((r) => `${r.method} ${r.url}`).sort();
    expect(left).toEqual(['get /pos/orders', `get /pos/orders/${local.id}`]);
  });

  it('keeps only the newest answers of writes and copies of single orders, and every order still waiting', async () => {
    const t0 = Date.parse('2026-12-01T10:00:00Z');
    setClock(() => t0);
    const n = SNAPSHOTS_KEPT + 30;
    const row = (i: number, method: string, url: string, body: unknown) => ({ key: `${method} ${url} ${i}`, method, url, responseBody: body, updatedAt: t0 - n + i });
    await localDb().apiSnapshots.bulkPut([
      ...Array.from({ length: n }, (_, i) => row(i, 'post', '/pos/cash/drop', { id: i })),
      ...Array.from({ length: n }, (_, i) => row(i, 'get', `/pos/orders/${i}`, { id: i, pendingSync: i < 5 })),
      row(0, 'get', '/pos/orders', { orders: [] }),
    ]);
    await pruneJournal();
    const left = await localDb().apiSnapshots.toArray();
    const drops = left.filter((r) => r.method === 'post').map((r) => (r.responseBody as { id: number }).id);
    const orders = left.filter((r) => r.url.startsWith('/pos/orders/')).map((r) => (r.responseBody as { id: number }).id);
    expect(drops).toHaveLength(SNAPSHOTS_KEPT);
    expect(Math.min(...drops)).toBe(30);
    expect(orders.filter((id) => id >= 5)).toHaveLength(SNAPSHOTS_KEPT);
    expect(orders.filter((id) => id < 5)).toHaveLength(5);
    expect(left.some((r) => r.url === '/pos/orders')).toBe(true);
  });
});
