// Replays the parked register work (session closes, cash movements) while the terminal is online;
// parked sales wait in the outbox.
import { useEffect } from 'react';
import { api } from '../api/catalogue';
import { unwrap } from '../api/http';
import { toPositiveInt } from '../api/persist';
import { useCashMovementQueue, useOfflineOrderQueue, useSessionCloseQueue, type ParkedEntry, type ParkedQueue } from './parkedQueues';
import { RECONNECTED_EVENT, refreshOnlineFlag } from './online';
import { findOpenSession } from './registerSession';
import { backoffMs } from './rules';

export interface ReplayResult {
  attempted: number;
  synced: number;
  failed: number;
}

export { RECONNECTED_EVENT };

// The service's own sentence when it gave one (the error carries it), else a fixed text.
function failureText(err: unknown): string {
  return err instanceof Error && err.message ? err.message : 'Sync failed';
}

const unreachable = (err: unknown) => {
  const e = err as { status?: unknown; code?: unknown };
  return e?.status === 0 && (e.code === 'NETWORK_ERROR' || e.code === 'TIMEOUT');
};

type Store<C> = { getState(): ParkedQueue<C> };

// Page memory: entries this page is sending now, and when a failed one may go again.
const inFlight = new Set<string>();
const notBefore = new Map<string, number>();
let clock = (): number => Date.now();

/** For tests: a fixed clock, and a page that has sent nothing yet. */
export function resetParkedReplayForTests(now: () => number = () => Date.now()): void {
  clock = now;
  inFlight.clear();
  notBefore.clear();
}

/**
 * Pending entries go; so does one left `syncing` by a page that closed mid-send (this page is
 * not sending it), and a failed one once its back-off has passed: nothing parked is given up.
 */
function due(entry: { id: string; status: string }): boolean {
  if (inFlight.has(entry.id)) return false;
  if (entry.status === 'failed') return (notBefore.get(entry.id) ?? 0) <= clock();
  return true;
}

export async function replayQueue<C>(store: Store<C>, action: (entry: ParkedEntry<C>) => Promise<void>): Promise<ReplayResult> {
  const result: ReplayResult = { attempted: 0, synced: 0, failed: 0 };
  const candidates = store.getState().entries.filter(due);
  for (const entry of candidates) {
    // Another pass may have picked it up meanwhile.
    const now = store.getState().entries.find((e) => e.id === entry.id);
    if (!now || !due(now)) continue;
    result.attempted += 1;
    inFlight.add(entry.id);
    store.getState().retry(entry.id);
    try {
      await action(now);
      store.getState().markSynced(entry.id);
      notBefore.delete(entry.id);
      result.synced += 1;
    } catch (err) {
      store.getState().markFailed(entry.id, failureText(err));
      result.failed += 1;
      // Nobody answered: the work waits for the next pass instead of being given up.
      if (unreachable(err)) store.getState().requeue(entry.id);
      else notBefore.set(entry.id, clock() + backoffMs(now.retries + 1));
    } finally {
      inFlight.delete(entry.id);
    }
  }
  return result;
}

/** The cashier's "try again": a failed entry goes with a pass that starts now. */
export function retryParkedNow(id: string): Promise<ReplayResult[]> {
  notBefore.delete(id);
  return replayParkedWork();
}

export async function replaySessionClose(entry: { payload: { closing_float: number }; idempotencyKey?: string }): Promise<void> {
  const session = await findOpenSession();
  await unwrap(api.closeSession(session, { closing_float: entry.payload.closing_float }, entry.idempotencyKey));
}

export async function replayCashMovement(entry: { action: string; payload: Record<string, unknown>; idempotencyKey?: string }): Promise<void> {
  const parked = toPositiveInt(entry.payload.session_id);
  const session_id = parked ?? (await findOpenSession());
  const body = { ...entry.payload, session_id };
  const send = entry.action === 'drop' ? api.cashDrop : entry.action === 'paid_out' ? api.cashPickup : api.cashAdjust;
  await unwrap(send(body, entry.idempotencyKey));
}

export function replayParkedWork(): Promise<ReplayResult[]> {
  return Promise.all([
    replayQueue(useSessionCloseQueue, replaySessionClose),
    replayQueue(useCashMovementQueue, replayCashMovement),
  ]);
}

/** How often parked work is tried again while some waits and the terminal is online. */
export const REPLAY_INTERVAL_MS = 30_000;

/** The working terminal's side: follows the online flag and replays whenever it is true. */
export function useParkedWorkReplay(): void {
  const online = useOfflineOrderQueue((s) => s.online);
  useEffect(() => {
    // The flag follows the window all page long (offline/online.ts); here it is read afresh on mount.
    refreshOnlineFlag(useOfflineOrderQueue);
    const reconnected = () => {
      if (useOfflineOrderQueue.getState().online) void replayParkedWork();
    };
    window.addEventListener(RECONNECTED_EVENT, reconnected);
    return () => window.removeEventListener(RECONNECTED_EVENT, reconnected);
  }, []);
  useEffect(() => {
    if (!online) return undefined;
    void replayParkedWork();
    // The service can come back without the browser noticing (it never went offline).
    const timer = window.setInterval(() => {
      const waiting = [useSessionCloseQueue, useCashMovementQueue].some((q) =>
        (q.getState().entries as { id: string; status: string }[]).some(due),
      );
      if (waiting) void replayParkedWork();
    }, REPLAY_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [online]);
}
