// Replays the work screens parked in their own queues (cash sales, session closes, cash
// movements), and counts it for the badge. Failed entries are tried again with back-off and
// stay listed with their reason until they go through; nothing is dropped.
import { api } from '../api/catalogue';
import { withIdempotencyKey, unwrap } from '../api/http';
import { findMessage } from '../api/errors';
import { isPlainObject } from '../api/keys';
import { useCashMovementQueue, useOfflineOrderQueue, useSessionCloseQueue, type ParkedEntry } from './parkedQueues';
import { backoffMs } from './rules';

type Queue = {
  getState(): {
    entries: ParkedEntry<object>[];
    retry(id: string): void;
    markSynced(id: string): void;
    markFailed(id: string, message: string): void;
  };
  subscribe(listener: () => void): () => void;
};

const QUEUES = () =>
  [
    ['order', useOfflineOrderQueue as unknown as Queue],
    ['session-close', useSessionCloseQueue as unknown as Queue],
    ['cash', useCashMovementQueue as unknown as Queue],
  ] as const;

export type ParkedKind = ReturnType<typeof QUEUES>[number][0];

/** Entries in the three parked queues, whatever their state. */
export function parkedEntryCount(): number {
  return QUEUES().reduce((n, [, q]) => n + q.getState().entries.length, 0);
}

export function subscribeParked(listener: () => void): () => void {
  const undo = QUEUES().map(([, q]) => q.subscribe(listener));
  return () => undo.forEach((u) => u());
}

export interface ParkedItem {
  kind: ParkedKind;
  id: string;
  status: string;
  retries: number;
  lastError: string | null;
  queuedAt: string;
}

export function parkedItems(): ParkedItem[] {
  return QUEUES().flatMap(([kind, q]) =>
    q.getState().entries.map((e) => ({ kind, id: e.id, status: e.status, retries: e.retries, lastError: e.lastError, queuedAt: e.queuedAt })),
  );
}

export const NO_OPEN_SESSION = 'No open register session found.';

async function openSessionId(): Promise<string | number> {
  const answer = await unwrap(api.getSessions());
  const list = Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer.sessions) ? answer.sessions : [];
  const open = list.find((s) => isPlainObject(s) && s.status === 'open') as Record<string, unknown> | undefined;
  const id = open?.id;
  if ((typeof id !== 'number' || !Number.isFinite(id)) && (typeof id !== 'string' || id.trim() === '')) throw new Error(NO_OPEN_SESSION);
  return id;
}

// Each entry's id is its idempotency key: every retry of it is the same request to the service.
const ACTIONS: Record<ParkedKind, (entry: Record<string, unknown>) => Promise<unknown>> = {
  order: (e) => unwrap(api.createOrder((e.order ?? {}) as Record<string, unknown>, `parked-${String(e.id)}`)),
  'session-close': async (e) => {
    const session = await openSessionId();
    const payload = (e.payload ?? {}) as Record<string, unknown>;
    return unwrap(withIdempotencyKey(`parked-${String(e.id)}`, () => api.closeSession(session, { closing_float: payload.closing_float })));
  },
  cash: async (e) => {
    const payload = (e.payload ?? {}) as Record<string, unknown>;
    const given = Number(payload.session_id);
    const session = Number.isFinite(given) && given > 0 ? given : await openSessionId();
    const body = { ...payload, session_id: session };
    const send = e.action === 'drop' ? api.cashDrop : e.action === 'paid_out' ? api.cashPickup : api.cashAdjust;
    return unwrap(withIdempotencyKey(`parked-${String(e.id)}`, () => send(body)));
  },
};

export function failureMessage(err: unknown): string {
  if (isPlainObject(err)) {
    const cause = (err as { cause?: { response?: { data?: unknown } } }).cause;
    const fromBody = findMessage(cause?.response?.data);
    if (fromBody) return fromBody;
  }
  if (err instanceof Error && err.message.trim() !== '') return err.message;
  return findMessage(err) ?? 'Sync failed';
}

// Page memory: entries this page is sending now, and when a failed one may go again.
const inFlight = new Set<string>();
const notBefore = new Map<string, number>();

export interface ParkedResult {
  attempted: number;
  synced: number;
  failed: number;
}

async function replayQueue(kind: ParkedKind, queue: Queue, now: () => number): Promise<ParkedResult> {
  const result: ParkedResult = { attempted: 0, synced: 0, failed: 0 };
  // An entry `syncing` that this page is not sending was cut off by a closed page: it goes again.
  const due = queue.getState().entries.filter((e) => {
    if (inFlight.has(e.id)) return false;
    if (e.status === 'failed') return (notBefore.get(e.id) ?? 0) <= now();
    return true;
  });
  for (const entry of due) {
    result.attempted += 1;
    inFlight.add(entry.id);
    queue.getState().retry(entry.id);
    try {
      await ACTIONS[kind](entry as Record<string, unknown>);
      queue.getState().markSynced(entry.id);
      notBefore.delete(entry.id);
      result.synced += 1;
    } catch (err) {
      queue.getState().markFailed(entry.id, failureMessage(err));
      notBefore.set(entry.id, now() + backoffMs(entry.retries + 1));
      result.failed += 1;
    } finally {
      inFlight.delete(entry.id);
    }
  }
  return result;
}

/** One pass over the three queues, side by side. */
export async function replayParked(now: () => number = Date.now): Promise<Record<ParkedKind, ParkedResult>> {
  const [order, sessionClose, cash] = await Promise.all(QUEUES().map(([kind, q]) => replayQueue(kind, q, now)));
  return { order: order!, 'session-close': sessionClose!, cash: cash! };
}

/** When the next failed entry may be tried again, in ms from now, or null. */
export function nextParkedRetryIn(now: () => number = Date.now): number | null {
  const failedIds = new Set(parkedItems().filter((i) => i.status === 'failed').map((i) => i.id));
  let soonest: number | null = null;
  for (const [id, at] of notBefore) {
    if (!failedIds.has(id)) continue;
    const wait = Math.max(0, at - now());
    soonest = soonest === null ? wait : Math.min(soonest, wait);
  }
  return soonest;
}

/** For tests. */
export function resetParkedForTests(): void {
  inFlight.clear();
  notBefore.clear();
}

/** The cashier's "try again" for a parked entry: it goes with the next pass, which starts now. */
export function retryParkedNow(id: string): Promise<unknown> {
  notBefore.delete(id);
  return replayParked();
}
