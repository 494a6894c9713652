// Replays the parked-work queues while the terminal is online.
import { useEffect } from 'react';
import { api } from '../api/catalogue';
import { readId } from '../api/envelopes';
import { unwrap } from '../api/http';
import { toPositiveInt } from '../api/persist';
import { useCashMovementQueue, useOfflineOrderQueue, useSessionCloseQueue, type ParkedEntry, type ParkedQueue, type ParkedSale } from './parkedQueues';
import { findOpenSession } from './registerSession';

export interface ReplayResult {
  attempted: number;
  synced: number;
  failed: number;
}

export const RECONNECTED_EVENT = 'halvo-offline-queue-reconnected';

// The service's own sentence when it gave one (the error carries it), else a fixed text.
function failureText(err: unknown): string {
  return err instanceof Error && err.message ? err.message : 'Sync failed';
}

const unreachable = (err: unknown) => {
  const e = err as { status?: unknown; code?: unknown };
  return e?.status === 0 && (e.code === 'NETWORK_ERROR' || e.code === 'TIMEOUT');
};

type Store<C> = { getState(): ParkedQueue<C> };

export async function replayQueue<C>(store: Store<C>, action: (entry: ParkedEntry<C>) => Promise<void>): Promise<ReplayResult> {
  const result: ReplayResult = { attempted: 0, synced: 0, failed: 0 };
  const pending = store.getState().entries.filter((e) => e.status === 'pending');
  for (const entry of pending) {
    // Another pass may have picked it up meanwhile.
    const now = store.getState().entries.find((e) => e.id === entry.id);
    if (!now || now.status !== 'pending') continue;
    result.attempted += 1;
    store.getState().retry(entry.id);
    try {
      await action(now);
      store.getState().markSynced(entry.id);
      result.synced += 1;
    } catch (err) {
      store.getState().markFailed(entry.id, failureText(err));
      result.failed += 1;
      // Nobody answered: the work waits for the next pass instead of being given up.
      if (unreachable(err)) store.getState().requeue(entry.id);
    }
  }
  return result;
}

/** A parked cash sale: the order the service already has is only charged; otherwise created, then charged. */
export async function replaySale(entry: ParkedEntry<ParkedSale>): Promise<void> {
  let orderId = toPositiveInt(entry.orderId);
  if (orderId === null) {
    const answer = await unwrap(api.createOrder({ ...entry.order }, entry.idempotencyKey ?? `order-${entry.id}`));
    orderId = readId(answer, 'order');
    if (orderId === null) throw new Error('The service did not return the order.');
    // Remembered, so a later attempt charges this order rather than asking for it again.
    const id = orderId;
    useOfflineOrderQueue.setState((s) => ({ entries: s.entries.map((e) => (e.id === entry.id ? { ...e, orderId: id } : e)) }));
  }
  if (entry.charge) await unwrap(api.chargeOrder(orderId, { ...entry.charge }, entry.chargeKey));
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
    replayQueue(useOfflineOrderQueue, replaySale),
    replayQueue(useSessionCloseQueue, replaySessionClose),
    replayQueue(useCashMovementQueue, replayCashMovement),
  ]);
}

/** How often parked work is tried again while some waits and the terminal is online. */
export const REPLAY_INTERVAL_MS = 30_000;

const browserOnline = () => typeof navigator === 'undefined' || navigator.onLine !== false;

/** The working terminal's side: follows the online flag and replays whenever it is true. */
export function useParkedWorkReplay(): void {
  const online = useOfflineOrderQueue((s) => s.online);
  useEffect(() => {
    useOfflineOrderQueue.setState({ online: browserOnline() });
    const up = () => {
      const pending = useOfflineOrderQueue.getState().entries.filter((e) => e.status === 'pending').length;
      useOfflineOrderQueue.setState({ online: true });
      if (pending > 0) window.dispatchEvent(new CustomEvent(RECONNECTED_EVENT, { detail: { count: pending } }));
    };
    const down = () => useOfflineOrderQueue.setState({ online: false });
    const reconnected = () => {
      if (useOfflineOrderQueue.getState().online) void replayParkedWork();
    };
    window.addEventListener('online', up);
    window.addEventListener('offline', down);
    window.addEventListener(RECONNECTED_EVENT, reconnected);
    return () => {
      window.removeEventListener('online', up);
      window.removeEventListener('offline', down);
      window.removeEventListener(RECONNECTED_EVENT, reconnected);
    };
  }, []);
  useEffect(() => {
    if (!online) return undefined;
    void replayParkedWork();
    // The service can come back without the browser noticing (it never went offline).
    const timer = window.setInterval(() => {
      const waiting = [useOfflineOrderQueue, useSessionCloseQueue, useCashMovementQueue].some((q) =>
        (q.getState().entries as { status: string }[]).some((e) => e.status === 'pending'),
      );
      if (waiting) void replayParkedWork();
    }, REPLAY_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [online]);
}
