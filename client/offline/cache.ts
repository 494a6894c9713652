// The cache: the last answer of every read, kept for when the service is away, and the cached
// lists patched with what writes did to them.
import { ApiError, toApiError } from '../api/errors';
import type { ApiRequest, ApiResult } from '../api/http';
import { isPlainObject } from '../api/keys';
import { localDb } from './db';
import { journal } from './journal';
import { resolveIds } from './localIds';
import { browserOnline } from './online';
import { boundList, isUnreachable, jsonCopy, listKeysOf, patchCachedAnswer, snapshotKey, withoutPin, type PatchPlan, type RecordId } from './rules';
import { now, quietly, type Rec, type Send } from './runtime';

export const OFFLINE_NO_COPY = 'Offline and no local copy exists yet.';

/**
 * A cached list that writes add to keeps its newest CACHED_LIST_MAX records (and every record still
 * waiting to sync): a till that sells all week without opening the orders list would otherwise
 * rewrite an ever longer copy on every sale.
 */
export const CACHED_LIST_MAX = 200;

async function readSnapshot(key: string): Promise<{ found: boolean; body?: unknown }> {
  try {
    const row = await localDb().apiSnapshots.get(key);
    return row ? { found: true, body: row.responseBody } : { found: false };
  } catch {
    return { found: false };
  }
}

export async function storeSnapshot(method: string, url: string, params: Rec | undefined, requestBody: unknown, responseBody: unknown): Promise<void> {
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

/** A read: the service's answer, kept; without the service, the last answer kept for the same request. */
export async function read(req: ApiRequest, send: Send): Promise<ApiResult<unknown>> {
  const params = req.params === undefined ? undefined : jsonCopy(req.params);
  const key = snapshotKey('get', req.path, params);
  const base = { method: 'get', url: req.path, ...(params !== undefined ? { params } : {}) };
  const fromCopy = async (): Promise<ApiResult<unknown> | null> => {
    const snap = await readSnapshot(key);
    if (!snap.found) return null;
    await journal({ ...base, responseBody: snap.body, status: 'cached' });
    return { data: snap.body };
  };
  if (!browserOnline()) return (await fromCopy()) ?? { error: new ApiError(0, 'NETWORK_ERROR', OFFLINE_NO_COPY) };
  const resolved = await resolveIds(req.path, undefined);
  const result = await send({ ...req, path: resolved.path, params });
  if (!result.error) {
    await quietly(() => storeSnapshot('get', req.path, params, undefined, result.data));
    await journal({ ...base, responseBody: result.data, status: 'ok' });
    return result;
  }
  const error = toApiError(result.error);
  if (isUnreachable(error, !browserOnline())) {
    const copy = await fromCopy();
    if (copy) return copy;
  }
  await journal({ ...base, status: 'failed', error: error.message });
  return { error };
}
