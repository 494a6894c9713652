import { beforeEach, describe, expect, it } from 'vitest';
import { useCashMovementQueue, useOfflineOrderQueue } from './parkedQueues';

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null') as { state: Record<string, unknown>; version: number } | null;

beforeEach(() => {
  useOfflineOrderQueue.setState({ entries: [] });
  useCashMovementQueue.setState({ entries: [] });
});

describe('parked-work queues', () => {
  it('keep newest first through retry, failure and sync', () => {
    const q = useCashMovementQueue.getState();
    const a = q.enqueue({ action: 'drop', payload: { amount: 5 } });
    const b = useCashMovementQueue.getState().enqueue({ action: 'paid_in', payload: { amount: 1 } });
    expect(a.id).toMatch(/^cm_[0-9a-z]{8}$/);
    expect(useCashMovementQueue.getState().entries.map((e) => e.id)).toEqual([b.id, a.id]);
    useCashMovementQueue.getState().retry(a.id);
    useCashMovementQueue.getState().markFailed(a.id, 'Sync failed');
    useCashMovementQueue.getState().markSynced(b.id);
    expect(useCashMovementQueue.getState().entries).toEqual([{ ...a, retries: 1, status: 'failed', lastError: 'Sync failed' }]);
  });

  it('persists the offline order queue with its online flag', () => {
    useOfflineOrderQueue.getState().enqueue({ order: { location_id: 1 } });
    const record = stored('pos-offline-queue');
    expect(record?.state.online).toBe(true);
    expect(record?.state.entries).toHaveLength(1);
  });
});
