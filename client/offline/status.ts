// What the badge and the waiting list show: the outbox, kept current from the database.
import { create } from 'zustand';
import { localDb, type Mutation } from './db';
import { OUTBOX_CHANGED_EVENT } from './events';

export type OutboxItem = Pick<Mutation, 'id' | 'method' | 'url' | 'status' | 'retries' | 'lastError' | 'refused' | 'createdAt' | 'optimisticResponse'>;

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
          items: rows.map(({ id, method, url, status, retries, lastError, refused, createdAt, optimisticResponse }) => ({
            id, method, url, status, retries, lastError, refused, createdAt, optimisticResponse,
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

export function followOutbox(): void {
  if (following) return;
  following = true;
  window.addEventListener(OUTBOX_CHANGED_EVENT, () => void refreshOutbox());
  void refreshOutbox();
}
