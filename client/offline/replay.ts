// Replay: the outbox sent to the service in the order it was written, each write with the
// idempotency key it was queued with, once the service answers again.
import { toApiError, type ApiError } from '../api/errors';
import { STAFF_SESSION_HEADER, type ApiRequest } from '../api/http';
import { localDb, type JournalEntry, type Mutation } from './db';
import { applyPlan } from './cache';
import { ID_MAPPED_EVENT, numberOf, OUTBOX_CHANGED_EVENT, SYNCED_EVENT, type IdMapped } from './events';
import { journal, journalRow, maybePrune } from './journal';
import { idsFor, mappingOf, type Mapped } from './localIds';
import { browserOnline } from './online';
import {
  backoffMs,
  isTransient,
  isUnreachable,
  localIdsIn,
  mergeCreated,
  newLocalId,
  planPatch,
  removeId,
  rewriteBody,
  rewritePath,
  upsert,
  type PatchPlan,
  type RecordId,
} from './rules';
import { directSend, emit, inBackground, now, quietly, type Rec, type Send } from './runtime';

export const WAITS_FOR_EARLIER = 'Waits for an earlier change that has not reached the service.';

// A replayed write that hangs must not hold the whole outbox.
const REPLAY_TIMEOUT_MS = 20_000;
export const UNREACHABLE_RETRY_MAX_MS = 15_000;

let running: Promise<void> | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let timerAt = Infinity;
let unreachableStreak = 0;

export function outboxChanged(): void {
  emit(OUTBOX_CHANGED_EVENT);
}

/** Arranges a pass in `ms` unless one is already due sooner. */
export function scheduleReplay(ms: number): void {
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
  if (!browserOnline() || directSend() === null) return Promise.resolve();
  running ??= pass().finally(() => {
    running = null;
  });
  return running;
}

/** Waits for the pass under way, if any. */
export const replayIdle = (): Promise<void> => running ?? Promise.resolve();

/** For tests: cancels the next timed pass; true while a pass runs. */
export function cancelTimedReplay(): boolean {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  timerAt = Infinity;
  return running !== null;
}

/** For tests: forget the page's replay state. */
export function resetReplay(): void {
  running = null;
  cancelTimedReplay();
  unreachableStreak = 0;
}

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
type Taken = { run: Claimed[]; blockedMs: number | null; laterMs: number | null };

/**
 * Takes the next run of listed entries: marks them `syncing` and reads the local ids they name.
 * It ends before a write that backs off (later writes keep their order behind it); a parked sale
 * that backs off is stepped over, as it always was: it holds back only what names its order.
 */
async function claimRun(ids: readonly string[]): Promise<Taken> {
  const db = localDb();
  return db.transaction('rw', db.apiMutations, db.localIds, async () => {
    const run: Claimed[] = [];
    let blockedMs: number | null = null;
    let laterMs: number | null = null;
    const rows = await db.apiMutations.bulkGet([...ids]);
    for (const m of rows) {
      if (!m || m.status === 'syncing' || m.refused) continue;
      if (m.nextAttemptAt !== undefined && m.nextAttemptAt > now()) {
        const wait = m.nextAttemptAt - now();
        laterMs = laterMs === null ? wait : Math.min(laterMs, wait);
        if (m.parked) continue;
        blockedMs = wait;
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
    return { run, blockedMs, laterMs };
  });
}

/** After a failure: stop the pass, or go on with the entries after this one. */
type AfterFailure = 'stop' | 'skip';

/** Writes down why a replayed write did not go through, and when it goes again. */
async function recordFailure(m: Mutation, error: ApiError, later: (ms: number) => void): Promise<AfterFailure> {
  const db = localDb();
  const t = now();
  const retries = m.retries + 1;
  const backOff = async () => {
    await db.apiMutations.update(m.id, { status: 'failed', retries, lastError: error.message, nextAttemptAt: t + backoffMs(retries), updatedAt: t });
    later(backoffMs(retries));
  };
  if (isUnreachable(error, !browserOnline())) {
    // It never reached the service: still simply waiting, and the rest waits behind it.
    await db.apiMutations.update(m.id, { status: 'pending', retries, lastError: error.message, updatedAt: t });
    unreachableStreak += 1;
    later(Math.min(UNREACHABLE_RETRY_MAX_MS, 1000 * 2 ** Math.min(unreachableStreak - 1, 4)));
    return 'stop';
  }
  const hadStaff = Object.keys(m.headers ?? {}).some((h) => h.toLowerCase() === STAFF_SESSION_HEADER.toLowerCase());
  // Also a write that waits for the next sign-in, sent while nobody is signed in at the till.
  if (error.code === 'STAFF_SESSION_ENDED' || (error.code === 'STAFF_SESSION' && !hadStaff)) {
    // The PIN sign-in that made it lapsed (a long outage, a restarted service): the write itself
    // was not refused. It waits, and goes as whoever signs in at the till next.
    const { [STAFF_SESSION_HEADER]: _ended, ...rest } = m.headers;
    await db.apiMutations.update(m.id, { status: 'pending', retries, headers: rest, lastError: error.message, updatedAt: t });
    later(UNREACHABLE_RETRY_MAX_MS);
    return 'stop';
  }
  if (error.code === 'UNAUTHORIZED') {
    // The till's sign-in lapsed, not the write: it goes again after the next sign-in.
    await db.apiMutations.update(m.id, { status: 'pending', retries, lastError: error.message, updatedAt: t });
    return 'stop';
  }
  if (isTransient(error)) {
    await backOff();
    return 'stop';
  }
  if (m.parked) {
    // A cash sale already handed over is never given up: it backs off, and the rest goes on.
    await backOff();
    return 'skip';
  }
  // The service said no. Kept, shown to the cashier with the reason, sent again only on request.
  await db.apiMutations.update(m.id, { status: 'failed', retries, refused: 1, lastError: error.message, updatedAt: t });
  return error.status === 403 ? 'stop' : 'skip';
}

/** What a replayed write does to the cached answers, given the service's answer. */
function reconcilePlan(m: Mutation, path: string, body: unknown, answer: unknown, mapped: Mapped | null): PatchPlan {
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

type Done = { m: Mutation; mapped: Mapped | null; row: JournalEntry };

/** One pass over the outbox: what it has sent but not yet written down, and when to come back. */
class Drain {
  // Ids the service gave during this pass, before they are written down.
  readonly learnt = new Map<string, RecordId>();
  private done: Done[] = [];
  private plans: PatchPlan[] = [];
  private unsent: Claimed[] = [];
  private committedAt = now();
  private patchedAt = now();
  next: number | null = null;
  confirmed = 0;

  constructor(private readonly send: Send) {}

  readonly later = (ms: number): void => {
    this.next = this.next === null ? ms : Math.min(this.next, ms);
  };

  async patchLists(): Promise<void> {
    this.patchedAt = now();
    const patch = this.plans;
    this.plans = [];
    await quietly(() => applyPlan(...patch));
  }

  async commit(): Promise<void> {
    this.committedAt = now();
    const batch = this.done;
    this.done = [];
    if (batch.length === 0) return;
    const db = localDb();
    await db.transaction('rw', db.apiMutations, db.localIds, db.apiRequestLog, async () => {
      const maps = batch.flatMap(({ mapped }) => (mapped ? [{ localId: mapped.localId, serverId: mapped.serverId, createdAt: now() }] : []));
      if (maps.length) await db.localIds.bulkPut(maps);
      await db.apiMutations.bulkDelete(batch.map(({ m }) => m.id));
      await db.apiRequestLog.bulkAdd(batch.map(({ row }) => row));
    });
    for (let i = 0; i < batch.length; i++) maybePrune();
    outboxChanged();
  }

  /** Entries taken but not sent go back as they were. */
  async release(): Promise<void> {
    const back = this.unsent;
    this.unsent = [];
    if (back.length === 0) return;
    const db = localDb();
    await db.transaction('rw', db.apiMutations, async () => {
      for (const { m } of back) await db.apiMutations.update(m.id, { status: m.status, retries: m.retries, updatedAt: m.updatedAt });
    });
  }

  /** Sends a run in order; returns 'stop', the id after which the next run starts, or null when all went. */
  async sendRun(run: Claimed[]): Promise<'stop' | { after: string } | null> {
    this.unsent = [...run];
    if (run.length) outboxChanged();
    while (this.unsent.length > 0) {
      if (!browserOnline()) return 'stop';
      const { m, known } = this.unsent[0]!;
      const { map, waits } = idsFor(m, known, this.learnt);
      if (waits) {
        // Its record's create is not through yet (it failed or waits): this one waits too.
        this.unsent.shift();
        await localDb().apiMutations.update(m.id, { status: m.status, retries: m.retries, lastError: WAITS_FOR_EARLIER, updatedAt: now() });
        continue;
      }
      const path = rewritePath(m.url, map);
      const body = rewriteBody(m.requestBody, map);
      const result = await this.send({
        method: m.method.toUpperCase() as ApiRequest['method'],
        path,
        ...(m.params !== undefined ? { params: m.params } : {}),
        ...(body !== undefined ? { body } : {}),
        headers: m.headers,
        timeoutMs: REPLAY_TIMEOUT_MS,
      });
      this.unsent.shift();
      const journalBase = { method: m.method, url: path, ...(m.params !== undefined ? { params: m.params } : {}), requestBody: body };
      if (!result.error) {
        await this.succeeded(m, path, body, result.data, journalBase);
        continue;
      }
      // What went before is written down first, then this failure, then the rest goes back.
      await this.commit();
      await this.patchLists();
      await this.release();
      const error = toApiError(result.error);
      await journal({ ...journalBase, status: 'failed', error: error.message, mutationId: m.id });
      const after = await recordFailure(m, error, this.later);
      outboxChanged();
      return after === 'stop' ? 'stop' : { after: m.id };
    }
    return null;
  }

  private async succeeded(m: Mutation, path: string, body: unknown, answer: unknown, journalBase: Omit<JournalEntry, 'id' | 'status' | 'createdAt' | 'updatedAt'>): Promise<void> {
    unreachableStreak = 0;
    const mapped = mappingOf(m, answer);
    if (mapped) {
      this.learnt.set(String(mapped.localId), mapped.serverId);
      emit(ID_MAPPED_EVENT, {
        url: m.url,
        localId: mapped.localId,
        serverId: mapped.serverId,
        // A sale parked before it had a local id has its receipt filed under its own reference.
        ...(m.saleRef !== undefined ? { ref: m.saleRef } : {}),
        ...(m.url === '/pos/orders' ? numberOf(answer) : {}),
      } satisfies IdMapped);
    }
    this.done.push({ m, mapped, row: journalRow({ ...journalBase, responseBody: answer, status: 'ok' }) });
    this.plans.push(reconcilePlan(m, path, body, answer, mapped));
    this.confirmed += 1;
    if (now() - this.committedAt >= COMMIT_EVERY_MS) await this.commit();
    if (now() - this.patchedAt >= PATCH_EVERY_MS) await this.patchLists();
  }

  async finish(): Promise<void> {
    await this.commit();
    await this.patchLists();
    await this.release();
    if (this.next !== null) scheduleReplay(this.next);
    // Screens showing local records reload them with the service's ids.
    if (this.confirmed > 0) emit(SYNCED_EVENT, { count: this.confirmed });
  }
}

async function pass(): Promise<void> {
  const due = (await localDb().apiMutations.where('status').anyOf('pending', 'failed').sortBy('createdAt')).map((m) => m.id);
  const drain = new Drain(directSend()!);
  try {
    let at = 0;
    while (at < due.length) {
      if (!browserOnline()) return;
      const { run, blockedMs, laterMs } = await claimRun(due.slice(at, at + RUN_SIZE));
      if (laterMs !== null) drain.later(laterMs);
      const end = await drain.sendRun(run);
      if (end === 'stop') return;
      if (end !== null) {
        // The rest of this run was put back; the next run starts right after the entry that failed.
        at = due.indexOf(end.after) + 1;
        continue;
      }
      if (blockedMs !== null) return;
      at += RUN_SIZE;
    }
  } finally {
    await drain.finish();
  }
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
