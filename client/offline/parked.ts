// The parked register work as the badge and the waiting list see it (parked sales are in the outbox).
import { useCashMovementQueue, useSessionCloseQueue, type ParkedEntry } from './parkedQueues';

type Queue = { getState(): { entries: ParkedEntry<object>[] }; subscribe(listener: () => void): () => void };

const QUEUES = () =>
  [
    ['session-close', useSessionCloseQueue as unknown as Queue],
    ['cash', useCashMovementQueue as unknown as Queue],
  ] as const;

export type ParkedKind = ReturnType<typeof QUEUES>[number][0];

/** Entries in the parked queues, whatever their state. */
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
