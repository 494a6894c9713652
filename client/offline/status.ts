// What the badge and the waiting list show: the outbox, kept current from the database.
import { create } from 'zustand';
import { localDb, type Mutation } from './db';
import { OUTBOX_CHANGED_EVENT } from './events';

export type OutboxItem = Pick<Mutation, 'id' | 'method' | 'url' | 'status' | 'retries' | 'lastError' | 'refused' | 'parked' | 'createdAt' | 'optimisticResponse'>;

export const useOutbox = create<{ items: OutboxItem[] }>(() => ({ items: [] }));

let reading: Promise<void> | null = null;
let again = false;

/** Reads the outbox into the store; calls during a read fold into one more read. */
export function refreshOutbox(): Promise<void> {
  if (reading) {
    again = true;
    return reading;
  }
  reading = (async () => {
    do {
      again = false;
      try {
        const rows = await localDb().apiMutations.orderBy('createdAt').toArray();
        useOutbox.setState({
          items: rows.map(({ id, method, url, status, retries, lastError, refused, parked, createdAt, optimisticResponse }) => ({
            id, method, url, status, retries, lastError, refused, parked, createdAt, optimisticResponse,
          })),
        });
      } catch {
        // keep the last known list
      }
    } while (again);
  })().finally(() => {
    reading = null;
  });
  return reading;
}

let following = false;
let soon: ReturnType<typeof setTimeout> | null = null;
/** A drain changes the outbox hundreds of times a second; the badge reads it a few times a second. */
export const OUTBOX_READ_EVERY_MS = 500;

export function followOutbox(): void {
  if (following) return;
  following = true;
  window.addEventListener(OUTBOX_CHANGED_EVENT, () => {
    soon ??= setTimeout(() => {
      soon = null;
      void refreshOutbox();
    }, OUTBOX_READ_EVERY_MS);
  });
  void refreshOutbox();
}
