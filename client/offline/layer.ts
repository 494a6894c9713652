// The local-first request layer: every catalogue call passes through here. Reads keep their
// last answer for when the service is away; writes that can wait go to the outbox with an
// answer built on the spot, and are replayed in order, each with the idempotency key it was
// queued with, once the service answers again.
import { ApiError, toApiError } from '../api/errors';
import { currentStaffSession, STAFF_SESSION_HEADER, type ApiRequest, type ApiResult } from '../api/http';
import { isPlainObject } from '../api/keys';
import { randomId } from '../api/values';
import { ID_MAPPED_EVENT, numberOf, OUTBOX_CHANGED_EVENT, QUEUED_EVENT, SYNC_EVENT, SYNCED_EVENT, type IdMapped } from './events';
import { browserOnline } from './online';
import { localDb, type JournalEntry, type JournalStatus, type Mutation, type Snapshot, type WriteMethod } from './db';
import {
  backoffMs,
  boundList,
  isQueueable,
  isTransient,
  isUnreachable,
  jsonCopy,
  listKeysOf,
  localIdsIn,
  mergeCreated,
  newLocalId,
  optimisticResponse,
  patchCachedAnswer,
  planPatch,
  recordId,
  removeId,
  rewriteBody,
  rewritePath,
  sameId,
  snapshotKey,
  upsert,
  withoutPin,
  type PatchPlan,
  type RecordId,
} from './rules';

type Send = (request: ApiRequest) => Promise<ApiResult<unknown>>;
type Rec = Record<string, unknown>;

export const OFFLINE_NO_COPY = 'Offline and no local copy exists yet.';
export const NEEDS_CONNECTION = 'This action needs a connection.';
export const WAITS_FOR_EARLIER = 'Waits for an earlier change that has not reached the service.';

const IDEMPOTENCY_HEADER = 'Idempotency-Key';
// A replayed write that hangs must not hold the whole outbox.
const REPLAY_TIMEOUT_MS = 20_000;
const UNREACHABLE_RETRY_MAX_MS = 15_000;

/**
 * Journal retention: entries older than JOURNAL_MAX_AGE_MS, and beyond the newest JOURNAL_MAX_ENTRIES,
 * are removed — except those of writes still in the outbox, which stay until the write is confirmed.
 */
export const JOURNAL_MAX_AGE_MS = 7 * 24 * 3600_000;
export const JOURNAL_MAX_ENTRIES = 5000;
/**
 * A cached list that writes add to keeps its newest CACHED_LIST_MAX records (and every record still
 * waiting to sync): a till that sells all week without opening the orders list would otherwise
 * rewrite an ever longer copy on every sale.
 */
export const CACHED_LIST_MAX = 200;
/**
 * Answers of writes (stored, never read) and copies of single orders keep only their newest
 * SNAPSHOTS_KEPT each, besides going with the journal's age: a shift of a thousand sales would
 * otherwise leave thousands behind. An order still waiting to sync keeps its copy.
 */
export const SNAPSHOTS_KEPT = 200;
/** A local id's server id is remembered this long after it is learnt. */
const ID_MAP_MAX_AGE_MS = 30 * 24 * 3600_000;


let direct: Send | null = null;
let now = (): number => Date.now();

/** For tests: a fixed clock. */
export function setClock(clock: () => number): void {
  now = clock;
}

/** 128 random bits as hex; `crypto.randomUUID` is missing on a page served over plain http from a LAN address. */
function randomKey(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Local bookkeeping must never fail the call it follows. */
async function quietly(work: () => Promise<unknown>): Promise<void> {
  try {
    await work();
  } catch {
    // an unavailable database costs the local copy, not the sale
  }
}

// Work the page starts and does not wait for: its failure (a closed database) is nobody's
// rejection, and tests can wait for it to end before they swap the database.
const started = new Set<Promise<unknown>>();
function inBackground(work: () => Promise<unknown>): void {
  const p: Promise<unknown> = work()
    .catch(() => undefined)
    .finally(() => started.delete(p));
  started.add(p);
}

const emit = (name: string, detail?: unknown) => {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(name, { detail }));
};

// ---- journal ---------------------------------------------------------------------

type JournalFields = Omit<JournalEntry, 'id' | 'createdAt' | 'updatedAt'> & { mutationId?: string };

function journalRow(fields: JournalFields): JournalEntry & { mutationId?: string } {
  const t = now();
  const entry: JournalEntry & { mutationId?: string } = { ...fields, id: `req_${t}_${randomId('', 6)}`, createdAt: t, updatedAt: t };
  if (entry.requestBody !== undefined) entry.requestBody = withoutPin(entry.requestBody);
  return entry;
}

async function journal(fields: JournalFields): Promise<void> {
  try {
    await localDb().apiRequestLog.add(journalRow(fields));
  } catch {
    // A full or closed database must not fail the call it records.
  }
  maybePrune();
}

let journalAdds = 0;
function maybePrune(): void {
  journalAdds += 1;
  if (journalAdds % 250 === 0) inBackground(pruneJournal);
}

/** Applies the journal retention; returns how many entries went. */
export async function pruneJournal(): Promise<number> {
  const db = localDb();
  const live = new Set(await db.apiMutations.toCollection().primaryKeys());
  const keep = (e: JournalEntry & { mutationId?: string }) => e.mutationId !== undefined && live.has(e.mutationId);
  const cutoff = now() - JOURNAL_MAX_AGE_MS;
  const old = await db.apiRequestLog.where('createdAt').below(cutoff).toArray();
  const doomed = new Set(old.filter((e) => !keep(e)).map((e) => e.id));
  const total = await db.apiRequestLog.count();
  if (total - doomed.size > JOURNAL_MAX_ENTRIES) {
    const excess = total - doomed.size - JOURNAL_MAX_ENTRIES;
    let found = 0;
    await db.apiRequestLog.orderBy('createdAt').until(() => found >= excess).each((e) => {
      if (doomed.has(e.id) || keep(e)) return;
      doomed.add(e.id);
      found += 1;
    });
  }
  await db.apiRequestLog.bulkDelete([...doomed]);
  // Answers of writes (kept, never read) and copies of single orders go with the journal's age,
  // except the copy of an order that has not reached the service yet.
  const waiting = (s: Snapshot) => isPlainObject(s.responseBody) && s.responseBody.pendingSync === true;
  const singleOrder = (s: Snapshot) => s.method === 'get' && /^\/pos\/orders\/[^/]+$/.test(s.url);
  await db.apiSnapshots
    .where('updatedAt')
    .below(cutoff)
    .filter((s) => (s.method !== 'get' || singleOrder(s)) && !waiting(s))
    .delete();
  const extra = (rows: Snapshot[]) =>
    rows
      .sort((a, b) => b.updatedAt - a.updatedAt)
      .slice(SNAPSHOTS_KEPT)
      .map((s) => s.key);
  const answers = await db.apiSnapshots.where('method').noneOf(['get']).toArray();
  const copies = await db.apiSnapshots.where('url').startsWith('/pos/orders/').filter((s) => singleOrder(s) && !waiting(s)).toArray();
  await db.apiSnapshots.bulkDelete([...extra(answers), ...extra(copies)]);
  await db.localIds
    .where('createdAt')
    .below(now() - ID_MAP_MAX_AGE_MS)
    .filter((row) => row.serverId !== null)
    .delete();
  return doomed.size;
}

// ---- snapshots and list patching ---------------------------------------------------

async function readSnapshot(key: string): Promise<{ found: boolean; body?: unknown }> {
  try {
    const row = await localDb().apiSnapshots.get(key);
    return row ? { found: true, body: row.responseBody } : { found: false };
  } catch {
    return { found: false };
  }
}

async function storeSnapshot(method: string, url: string, params: Rec | undefined, requestBody: unknown, responseBody: unknown): Promise<void> {
  const body = requestBody === undefined ? undefined : withoutPin(requestBody);
  await localDb().apiSnapshots.put({
    key: snapshotKey(method, url, params, body),
    method,
    url,
    ...(params !== undefined ? { params } : {}),
    ...(body !== undefined ? { requestBody: body } : {}),
    responseBody,
    updatedAt: now(),
  });
}

const orderKey = (id: RecordId) => snapshotKey('get', `/pos/orders/${id}`);

/** Applies writes' effects, in order, to every cached answer of the lists they touch: one read and one write per answer. */
export async function applyPlan(...plans: PatchPlan[]): Promise<void> {
  if (plans.length === 0) return;
  const lists = new Map<string, { change: (list: unknown[]) => unknown[]; adds: boolean }>();
  for (const plan of plans) {
    for (const { path, change, adds } of plan.lists) {
      const before = lists.get(path);
      lists.set(path, before ? { change: (list) => change(before.change(list)), adds: before.adds || adds } : { change, adds });
    }
  }
  const db = localDb();
  await db.transaction('rw', db.apiSnapshots, async () => {
    for (const [path, { change: apply, adds }] of lists) {
      const keys = listKeysOf(path);
      const change = adds ? (list: unknown[]) => boundList(apply(list), CACHED_LIST_MAX) : apply;
      const cached = await db.apiSnapshots.where('url').equals(path).filter((s) => s.method === 'get').toArray();
      if (cached.length === 0) {
        await db.apiSnapshots.put({
          key: snapshotKey('get', path),
          method: 'get',
          url: path,
          responseBody: { [keys[0]!]: adds ? change([]) : [] },
          updatedAt: now(),
        });
        continue;
      }
      for (const snap of cached) {
        await db.apiSnapshots.put({ ...snap, responseBody: patchCachedAnswer(snap.responseBody, keys, change), updatedAt: now() });
      }
    }
    for (const plan of plans) {
      for (const { id, record } of plan.orderSnapshots) {
        await db.apiSnapshots.put({ key: orderKey(id), method: 'get', url: `/pos/orders/${id}`, responseBody: record, updatedAt: now() });
      }
      if (plan.orderStatus) {
        const { id, status } = plan.orderStatus;
        const snap = await db.apiSnapshots.get(orderKey(id));
        if (snap && isPlainObject(snap.responseBody)) {
          await db.apiSnapshots.put({ ...snap, responseBody: { ...snap.responseBody, status }, updatedAt: now() });
        }
      }
    }
  });
}

// ---- local ids -------------------------------------------------------------------

/** The write with every local id the service has since replaced, and the local ids it still waits for. */
async function resolveIds(path: string, body: unknown): Promise<{ path: string; body: unknown; waiting: string[] }> {
  const candidates = localIdsIn(path, body);
  if (candidates.length === 0) return { path, body, waiting: [] };
  // Only ids this till handed out count: a long barcode in a body is not one.
  const rows = await localDb()
    .localIds.bulkGet(candidates.map(Number))
    .catch(() => []);
  const map = new Map<string, RecordId>();
  const waiting: string[] = [];
  for (const row of rows) {
    if (!row) continue;
    if (row.serverId === null) waiting.push(String(row.localId));
    else map.set(String(row.localId), row.serverId);
  }
  return { path: rewritePath(path, map), body: rewriteBody(body, map), waiting };
}

// ---- the layer -------------------------------------------------------------------

const lower = (m: string) => m.toLowerCase();

async function read(req: ApiRequest, send: Send): Promise<ApiResult<unknown>> {
  const params = req.params === undefined ? undefined : jsonCopy(req.params);
  const key = snapshotKey('get', req.path, params);
  const base = { method: 'get', url: req.path, ...(params !== undefined ? { params } : {}) };
  if (!browserOnline()) {
    const snap = await readSnapshot(key);
    if (snap.found) {
      await journal({ ...base, responseBody: snap.body, status: 'cached' });
      return { data: snap.body };
    }
    return { error: new ApiError(0, 'NETWORK_ERROR', OFFLINE_NO_COPY) };
  }
  const resolved = await resolveIds(req.path, undefined);
  const result = await send({ ...req, path: resolved.path, params });
  if (!result.error) {
    await quietly(() => storeSnapshot('get', req.path, params, undefined, result.data));
    await journal({ ...base, responseBody: result.data, status: 'ok' });
    return result;
  }
  const error = toApiError(result.error);
  if (isUnreachable(error, !browserOnline())) {
    const snap = await readSnapshot(key);
    if (snap.found) {
      await journal({ ...base, responseBody: snap.body, status: 'cached' });
      return { data: snap.body };
    }
  }
  await journal({ ...base, status: 'failed', error: error.message });
  return { error };
}

async function write(req: ApiRequest, send: Send): Promise<ApiResult<unknown>> {
  const method = lower(req.method) as WriteMethod;
  const params = req.params === undefined ? undefined : jsonCopy(req.params);
  const body = jsonCopy(req.body);
  const base = { method, url: req.path, ...(params !== undefined ? { params } : {}), requestBody: body };
  if (!isQueueable(req.path)) {
    if (!browserOnline()) return { error: new ApiError(0, 'NETWORK_ERROR', NEEDS_CONNECTION) };
    return sendWrite(req, send, method, params, body, base);
  }
  // The key goes out with the first attempt, so a replay after a lost answer is the same request.
  const headers: Record<string, string> = { ...req.headers };
  if (!Object.keys(headers).some((h) => h.toLowerCase() === 'idempotency-key')) headers[IDEMPOTENCY_HEADER] = `lf-${randomKey()}`;
  if (!Object.keys(headers).some((h) => h.toLowerCase() === STAFF_SESSION_HEADER.toLowerCase())) {
    const staff = currentStaffSession();
    if (staff) headers[STAFF_SESSION_HEADER] = staff;
  }
  const queued = async (lastError: string | undefined, otherwise: ApiError): Promise<ApiResult<unknown>> => {
    try {
      return { data: await queue(method, req.path, params, body, headers, lastError) };
    } catch {
      return { error: otherwise };
    }
  };
  if (!browserOnline()) return queued(undefined, new ApiError(0, 'NETWORK_ERROR', NEEDS_CONNECTION));
  const resolved = await resolveIds(req.path, body);
  // A change to a record that exists only here yet waits behind that record's create.
  if (resolved.waiting.length > 0) return queued(WAITS_FOR_EARLIER, new ApiError(0, 'NETWORK_ERROR', NEEDS_CONNECTION));
  const sent = await sendWrite({ ...req, path: resolved.path, headers }, send, method, params, resolved.body, base);
  if (sent.error && isUnreachable(sent.error, !browserOnline())) return queued(sent.error.message, sent.error);
  return sent;
}

async function sendWrite(
  req: ApiRequest,
  send: Send,
  method: WriteMethod,
  params: Rec | undefined,
  body: unknown,
  base: Omit<JournalEntry, 'id' | 'status' | 'createdAt' | 'updatedAt'>,
): Promise<ApiResult<unknown>> {
  const result = await send({ ...req, params, body });
  if (!result.error) {
    await quietly(() => applyPlan(planPatch(method, req.path, body, result.data, newLocalId(now()))));
    await quietly(() => storeSnapshot(method, req.path, params, body, result.data));
    await journal({ ...base, url: req.path, requestBody: body, responseBody: result.data, status: 'ok' });
    inBackground(replayOutbox);
    return result;
  }
  const error = toApiError(result.error);
  // Unreachable queueable writes are journalled as queued by the caller instead.
  if (!(isUnreachable(error, !browserOnline()) && isQueueable(req.path))) {
    await journal({ ...base, status: 'failed', error: error.message });
  }
  return { error };
}

async function queue(
  method: WriteMethod,
  url: string,
  params: Rec | undefined,
  body: unknown,
  headers: Record<string, string>,
  lastError?: string,
): Promise<Rec> {
  const t = now();
  const localId = newLocalId(t);
  const optimistic = optimisticResponse(method, url, body, localId, new Date(t));
  const requestBody = withoutPin(body);
  const mutation: Mutation = {
    id: `api_${t}_${randomId('', 6)}`,
    method,
    url,
    ...(params !== undefined ? { params } : {}),
    ...(requestBody !== undefined ? { requestBody } : {}),
    headers,
    optimisticResponse: optimistic,
    status: 'pending',
    retries: 0,
    ...(lastError !== undefined ? { lastError } : {}),
    createdAt: t,
    updatedAt: t,
  };
  const db = localDb();
  await db.transaction('rw', db.apiMutations, db.localIds, async () => {
    await db.apiMutations.add(mutation);
    if (method === 'post') await db.localIds.put({ localId, serverId: null, createdAt: t });
  });
  await quietly(() => applyPlan(planPatch(method, url, body, optimistic, localId)));
  await journal({ method, url, ...(params !== undefined ? { params } : {}), requestBody, responseBody: optimistic, status: 'queued', mutationId: mutation.id });
  emit(QUEUED_EVENT, { id: mutation.id });
  outboxChanged();
  scheduleReplay(UNREACHABLE_RETRY_MAX_MS);
  return optimistic;
}

/** The request layer the catalogue sits on. */
export function localFirst(req: ApiRequest, send: Send): Promise<ApiResult<unknown>> {
  direct ??= send;
  return req.method === 'GET' ? read(req, send) : write(req, send);
}

// ---- replay ----------------------------------------------------------------------

let running: Promise<void> | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let timerAt = Infinity;
let unreachableStreak = 0;

function outboxChanged(): void {
  emit(OUTBOX_CHANGED_EVENT);
}

/** Arranges a pass in `ms` unless one is already due sooner. */
function scheduleReplay(ms: number): void {
  if (typeof window === 'undefined') return;
  const at = now() + ms;
  if (timer !== null && timerAt <= at) return;
  if (timer !== null) clearTimeout(timer);
  timerAt = at;
  timer = setTimeout(() => {
    timer = null;
    timerAt = Infinity;
    inBackground(replayOutbox);
  }, ms);
}

/** Replays the outbox once; concurrent callers share the running pass. */
export function replayOutbox(): Promise<void> {
  if (!browserOnline() || direct === null) return Promise.resolve();
  running ??= pass().finally(() => {
    running = null;
  });
  return running;
}

/** Waits for the pass under way, if any. */
export const replayIdle = (): Promise<void> => running ?? Promise.resolve();

// A drain works through the outbox in runs: one transaction takes a run of entries (marks them
// `syncing`), they are sent strictly one after another, and what the service confirmed is written
// down together every so often (ids learnt, entries gone, journal lines), with the cached lists
// patched once for many writes. Should the page die in between, the confirmed entries are still
// `syncing`: they are recovered at the next start and sent again under the same idempotency keys,
// which the service answers without doing the work twice.
const RUN_SIZE = 50;
const COMMIT_EVERY_MS = 250;
const PATCH_EVERY_MS = 1000;

type Claimed = { m: Mutation; known: Map<string, RecordId | null> };

/** Takes the next run of listed entries: marks them `syncing` and reads the local ids they name. */
async function claimRun(ids: readonly string[]): Promise<{ run: Claimed[]; laterMs: number | null }> {
  const db = localDb();
  return db.transaction('rw', db.apiMutations, db.localIds, async () => {
    const run: Claimed[] = [];
    let laterMs: number | null = null;
    const rows = await db.apiMutations.bulkGet([...ids]);
    for (const m of rows) {
      if (!m || m.status === 'syncing' || m.refused) continue;
      if (m.nextAttemptAt !== undefined && m.nextAttemptAt > now()) {
        // Later writes keep their order behind one that is backing off.
        laterMs = m.nextAttemptAt - now();
        break;
      }
      run.push({ m, known: new Map() });
    }
    const candidates = [...new Set(run.flatMap(({ m }) => localIdsIn(m.url, m.requestBody)))];
    const found = candidates.length ? await db.localIds.bulkGet(candidates.map(Number)) : [];
    const known = new Map(found.flatMap((row) => (row ? [[String(row.localId), row.serverId] as const] : [])));
    const t = now();
    for (const c of run) {
      for (const id of localIdsIn(c.m.url, c.m.requestBody)) if (known.has(id)) c.known.set(id, known.get(id)!);
      await db.apiMutations.update(c.m.id, { status: 'syncing', retries: c.m.retries + 1, updatedAt: t });
    }
    return { run, laterMs };
  });
}

async function pass(): Promise<void> {
  const db = localDb();
  const send = direct!;
  const due = (await db.apiMutations.where('status').anyOf('pending', 'failed').sortBy('createdAt')).map((m) => m.id);
  let next: number | null = null;
  let confirmed = 0;
  const later = (ms: number) => (next = next === null ? ms : Math.min(next, ms));
  // Ids the service gave during this pass, before they are written down.
  const learnt = new Map<string, RecordId>();
  let done: { m: Mutation; mapped: { localId: number; serverId: RecordId } | null; row: JournalEntry }[] = [];
  let plans: PatchPlan[] = [];
  let unsent: Claimed[] = [];
  let committedAt = now();
  let patchedAt = now();
  const patchLists = async () => {
    patchedAt = now();
    const patch = plans;
    plans = [];
    await quietly(() => applyPlan(...patch));
  };
  const commit = async () => {
    committedAt = now();
    const batch = done;
    done = [];
    if (batch.length > 0) {
      await db.transaction('rw', db.apiMutations, db.localIds, db.apiRequestLog, async () => {
        const maps = batch.flatMap(({ mapped }) => (mapped ? [{ localId: mapped.localId, serverId: mapped.serverId, createdAt: now() }] : []));
        if (maps.length) await db.localIds.bulkPut(maps);
        await db.apiMutations.bulkDelete(batch.map(({ m }) => m.id));
        await db.apiRequestLog.bulkAdd(batch.map(({ row }) => row));
      });
      for (let i = 0; i < batch.length; i++) maybePrune();
      outboxChanged();
    }
  };
  // Entries taken but not sent go back as they were.
  const release = async () => {
    const back = unsent;
    unsent = [];
    if (back.length === 0) return;
    await db.transaction('rw', db.apiMutations, async () => {
      for (const { m } of back) await db.apiMutations.update(m.id, { status: m.status, retries: m.retries, updatedAt: m.updatedAt });
    });
  };
  try {
    let stop = false;
    for (let at = 0; at < due.length && !stop; at += RUN_SIZE) {
      if (!browserOnline()) return;
      const { run, laterMs } = await claimRun(due.slice(at, at + RUN_SIZE));
      if (laterMs !== null) {
        later(laterMs);
        stop = true;
      }
      unsent = [...run];
      if (run.length) outboxChanged();
      while (unsent.length > 0) {
        if (!browserOnline()) return;
        const { m, known } = unsent[0]!;
        const map = new Map<string, RecordId>();
        const waiting: string[] = [];
        for (const [local, server] of known) {
          const id = learnt.get(local) ?? server;
          if (id === null) waiting.push(local);
          else map.set(local, id);
        }
        for (const local of localIdsIn(m.url, m.requestBody)) {
          const id = learnt.get(local);
          if (id !== undefined) map.set(local, id);
        }
        if (waiting.some((local) => !map.has(local))) {
          // Its record's create is not through yet (it failed or waits): this one waits too.
          unsent.shift();
          await db.apiMutations.update(m.id, { status: m.status, retries: m.retries, lastError: WAITS_FOR_EARLIER, updatedAt: now() });
          continue;
        }
        const path = rewritePath(m.url, map);
        const body = rewriteBody(m.requestBody, map);
        const result = await send({
          method: m.method.toUpperCase() as ApiRequest['method'],
          path,
          ...(m.params !== undefined ? { params: m.params } : {}),
          ...(body !== undefined ? { body } : {}),
          headers: m.headers,
          timeoutMs: REPLAY_TIMEOUT_MS,
        });
        unsent.shift();
        const journalBase = { method: m.method, url: path, ...(m.params !== undefined ? { params: m.params } : {}), requestBody: body };
        if (!result.error) {
          unreachableStreak = 0;
          const mapped = mappingOf(m, result.data);
          if (mapped) {
            learnt.set(String(mapped.localId), mapped.serverId);
            emit(ID_MAPPED_EVENT, {
              url: m.url,
              localId: mapped.localId,
              serverId: mapped.serverId,
              ...(m.url === '/pos/orders' ? numberOf(result.data) : {}),
            } satisfies IdMapped);
          }
          done.push({ m, mapped, row: journalRow({ ...journalBase, responseBody: result.data, status: 'ok' }) });
          plans.push(reconcilePlan(m, path, body, result.data, mapped));
          confirmed += 1;
          if (now() - committedAt >= COMMIT_EVERY_MS) await commit();
          if (now() - patchedAt >= PATCH_EVERY_MS) await patchLists();
          continue;
        }
        // What went before is written down first, then this failure, then the rest goes back.
        await commit();
        await patchLists();
        await release();
        const error = toApiError(result.error);
        await journal({ ...journalBase, status: 'failed', error: error.message, mutationId: m.id });
        const t = now();
        const retries = m.retries + 1;
        if (isUnreachable(error, !browserOnline())) {
          // It never reached the service: still simply waiting, and the rest waits behind it.
          await db.apiMutations.update(m.id, { status: 'pending', retries, lastError: error.message, updatedAt: t });
          unreachableStreak += 1;
          later(Math.min(UNREACHABLE_RETRY_MAX_MS, 1000 * 2 ** Math.min(unreachableStreak - 1, 4)));
          outboxChanged();
          return;
        }
        const hadStaff = Object.keys(m.headers ?? {}).some((h) => h.toLowerCase() === STAFF_SESSION_HEADER.toLowerCase());
        // Also a write that waits for the next sign-in, sent while nobody is signed in at the till.
        if (error.code === 'STAFF_SESSION_ENDED' || (error.code === 'STAFF_SESSION' && !hadStaff)) {
          // The PIN sign-in that made it lapsed (a long outage, a restarted service): the write itself
          // was not refused. It waits, and goes as whoever signs in at the till next.
          const { [STAFF_SESSION_HEADER]: _ended, ...rest } = m.headers;
          await db.apiMutations.update(m.id, { status: 'pending', retries, headers: rest, lastError: error.message, updatedAt: t });
          later(UNREACHABLE_RETRY_MAX_MS);
          outboxChanged();
          return;
        }
        if (error.code === 'UNAUTHORIZED') {
          // The till's sign-in lapsed, not the write: it goes again after the next sign-in.
          await db.apiMutations.update(m.id, { status: 'pending', retries, lastError: error.message, updatedAt: t });
          outboxChanged();
          return;
        }
        if (isTransient(error)) {
          await db.apiMutations.update(m.id, { status: 'failed', retries, lastError: error.message, nextAttemptAt: t + backoffMs(retries), updatedAt: t });
          later(backoffMs(retries));
          outboxChanged();
          return;
        }
        // The service said no. Kept, shown to the cashier with the reason, sent again only on request.
        await db.apiMutations.update(m.id, { status: 'failed', retries, refused: 1, lastError: error.message, updatedAt: t });
        outboxChanged();
        if (error.status === 403) return;
        // The rest of this run was put back; the next run starts right after this entry.
        at = due.indexOf(m.id) + 1 - RUN_SIZE;
        break;
      }
    }
  } finally {
    await commit();
    await patchLists();
    await release();
    if (next !== null) scheduleReplay(next);
    // Screens showing local records reload them with the service's ids.
    if (confirmed > 0) emit(SYNCED_EVENT, { count: confirmed });
  }
}

/** The local id a replayed create gave way to, with the service's id for it. */
function mappingOf(m: Mutation, answer: unknown): { localId: number; serverId: RecordId } | null {
  const localId = recordId(m.optimisticResponse);
  const serverId = recordId(answer);
  if (m.method !== 'post' || localId === null || serverId === null || sameId(localId, serverId)) return null;
  return { localId: Number(localId), serverId };
}

/** What a replayed write does to the cached answers, given the service's answer. */
function reconcilePlan(m: Mutation, path: string, body: unknown, answer: unknown, mapped: { localId: number; serverId: RecordId } | null): PatchPlan {
  if (mapped && (m.url === '/pos/orders' || m.url === '/pos/tables')) {
    const record: Rec = { ...mergeCreated(m.optimisticResponse, answer) };
    return {
      lists: [{ path: m.url, change: (list) => upsert(record)(removeId(mapped.localId)(list)), adds: true }],
      orderSnapshots: m.url === '/pos/orders' ? [{ id: mapped.serverId, record }] : [],
    };
  }
  const plan = planPatch(m.method, path, body, answer, newLocalId(now()));
  if (mapped) {
    // The record made here gives way to the service's.
    plan.lists = plan.lists.map((l) => ({ ...l, change: (list: unknown[]) => l.change(removeId(mapped.localId)(list)) }));
  }
  return plan;
}

/** The service's ids of local ids it has confirmed (for records that missed the event while not loaded). */
export async function serverIdsOf(localIds: readonly number[]): Promise<Map<number, RecordId>> {
  const rows = await localDb().localIds.bulkGet([...localIds]);
  const found = new Map<number, RecordId>();
  for (const row of rows) if (row && row.serverId !== null) found.set(row.localId, row.serverId);
  return found;
}

/** Entries an interrupted pass left `syncing` go back in line; their keys make a second send safe. */
export async function recoverInterrupted(): Promise<number> {
  const db = localDb();
  const stuck = await db.apiMutations.where('status').equals('syncing').toArray();
  for (const m of stuck) await db.apiMutations.update(m.id, { status: 'pending', updatedAt: now() });
  if (stuck.length) outboxChanged();
  return stuck.length;
}

/** The cashier's "try again": a refused or backing-off write goes back in line now. */
export async function retryMutation(id: string): Promise<void> {
  await localDb().apiMutations.update(id, { status: 'pending', refused: 0, nextAttemptAt: undefined, updatedAt: now() });
  outboxChanged();
  await replayOutbox();
}

// ---- start-up --------------------------------------------------------------------

let installed = false;

/** Starts the replays once per page (the layer itself is put in place by the caller). */
export function startLocalFirst(send: Send): void {
  if (installed) return;
  installed = true;
  direct ??= send;
  const kick = () => inBackground(replayOutbox);
  window.addEventListener('online', kick);
  window.addEventListener(SYNC_EVENT, kick);
  void (async () => {
    try {
      await recoverInterrupted();
      await pruneJournal();
    } catch {
      // An unavailable database leaves calls going straight through the layer's fallbacks.
    }
    setTimeout(() => {
      if (browserOnline()) kick();
    }, 500);
  })();
}

/** For tests: cancels the next timed pass and waits until nothing the layer started still uses the database. */
export async function layerSettled(): Promise<void> {
  const cancelTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    timerAt = Infinity;
  };
  cancelTimer();
  // A pass that ends may arrange the next one.
  while (started.size > 0 || running) {
    await Promise.allSettled([...started, running]);
    cancelTimer();
  }
}

/** For tests: forget the page's replay state. */
export function resetLayerForTests(send: Send | null = null): void {
  direct = send;
  running = null;
  if (timer !== null) clearTimeout(timer);
  timer = null;
  timerAt = Infinity;
  unreachableStreak = 0;
  now = () => Date.now();
}

export type { JournalStatus };
