// The outbox: writes that can wait are kept here, answered at once with a record built on the
// spot, until replay takes them to the service. Cash sales the service did not take go in too.
import { ApiError, toApiError } from '../api/errors';
import { currentStaffSession, STAFF_SESSION_HEADER, type ApiRequest, type ApiResult } from '../api/http';
import { randomId } from '../api/values';
import { applyPlan, storeSnapshot } from './cache';
import { localDb, type JournalEntry, type Mutation, type WriteMethod } from './db';
import { QUEUED_EVENT } from './events';
import { journal } from './journal';
import { resolveIds } from './localIds';
import { browserOnline } from './online';
import { replayOutbox, outboxChanged, scheduleReplay, UNREACHABLE_RETRY_MAX_MS, WAITS_FOR_EARLIER } from './replay';
import { isQueueable, isUnreachable, jsonCopy, newLocalId, optimisticResponse, planPatch, withoutPin } from './rules';
import { emit, inBackground, now, quietly, randomKey, type Rec, type Send } from './runtime';

export const NEEDS_CONNECTION = 'This action needs a connection.';

const IDEMPOTENCY_HEADER = 'Idempotency-Key';
const lower = (m: string) => m.toLowerCase();
const hasHeader = (headers: Record<string, string>, name: string) => Object.keys(headers).some((h) => h.toLowerCase() === name.toLowerCase());

/** A write: sent at once when it can be; one that can wait is queued when the service is away. */
export async function write(req: ApiRequest, send: Send): Promise<ApiResult<unknown>> {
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
  if (!hasHeader(headers, IDEMPOTENCY_HEADER)) headers[IDEMPOTENCY_HEADER] = `lf-${randomKey()}`;
  withStaff(headers);
  const queued = async (lastError: string | undefined, otherwise: ApiError): Promise<ApiResult<unknown>> => {
    try {
      return { data: (await queue({ method, url: req.path, params, body, headers, lastError })).optimistic };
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

export function withStaff(headers: Record<string, string>): Record<string, string> {
  if (!hasHeader(headers, STAFF_SESSION_HEADER)) {
    const staff = currentStaffSession();
    if (staff) headers[STAFF_SESSION_HEADER] = staff;
  }
  return headers;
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

export interface Entry {
  method: WriteMethod;
  url: string;
  params?: Rec | undefined;
  body: unknown;
  headers: Record<string, string>;
  lastError?: string | undefined;
  /** Extra fields of the entry (a parked sale's). */
  extra?: Partial<Mutation>;
  /** A fixed id, so the same work put in twice is one entry. */
  id?: string;
}

export type Built = { mutation: Mutation; optimistic: Rec; localId: number };

// The outbox goes in `createdAt` order: two writes in one millisecond (a sale's create and its
// charge) must still keep theirs.
let lastStamp = 0;

/** The outbox entry of a write, with the record it makes here under a new local id. */
export function buildEntry(entry: Entry): Built {
  const { method, url, params, body, headers, lastError } = entry;
  const t = Math.max(now(), lastStamp + 1);
  lastStamp = t;
  const localId = newLocalId(t);
  const optimistic = optimisticResponse(method, url, body, localId, new Date(t));
  const requestBody = withoutPin(body);
  const mutation: Mutation = {
    id: entry.id ?? `api_${t}_${randomId('', 6)}`,
    method,
    url,
    ...(params !== undefined ? { params } : {}),
    ...(requestBody !== undefined ? { requestBody } : {}),
    headers,
    optimisticResponse: optimistic,
    status: 'pending',
    retries: 0,
    ...(lastError !== undefined ? { lastError } : {}),
    ...entry.extra,
    createdAt: t,
    updatedAt: t,
  };
  return { mutation, optimistic, localId };
}

/**
 * Puts built entries in the outbox together (all or none); an entry whose id is there already is
 * left as it is. Returns how many went in.
 */
export async function storeEntries(built: readonly Built[]): Promise<number> {
  const db = localDb();
  const fresh = await db.transaction('rw', db.apiMutations, db.localIds, async () => {
    const there = await db.apiMutations.bulkGet(built.map((b) => b.mutation.id));
    const added = built.filter((_, i) => !there[i]);
    for (const { mutation, localId } of added) {
      await db.apiMutations.add(mutation);
      if (mutation.method === 'post') await db.localIds.put({ localId, serverId: null, createdAt: mutation.createdAt });
    }
    return added;
  });
  if (fresh.length === 0) return 0;
  await quietly(() => applyPlan(...fresh.map(({ mutation: m, optimistic, localId }) => planPatch(m.method, m.url, m.requestBody, optimistic, localId))));
  for (const { mutation: m, optimistic } of fresh) {
    await journal({ method: m.method, url: m.url, ...(m.params !== undefined ? { params: m.params } : {}), requestBody: m.requestBody, responseBody: optimistic, status: 'queued', mutationId: m.id });
    emit(QUEUED_EVENT, { id: m.id });
  }
  outboxChanged();
  const t = now();
  const due = Math.min(...fresh.map(({ mutation: m }) => (m.nextAttemptAt !== undefined ? Math.max(0, m.nextAttemptAt - t) : UNREACHABLE_RETRY_MAX_MS)));
  scheduleReplay(due);
  return fresh.length;
}

/** Adds a write to the outbox and answers it with the record it makes here. */
async function queue(entry: Entry): Promise<{ optimistic: Rec; localId: number }> {
  const built = buildEntry(entry);
  await storeEntries([built]);
  return built;
}
