import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { send, setRequestLayer } from '../api/http';
import { useSelfHostTestServer } from '../api/testServer';
import { localDb, resetLocalDb } from './db';
import { layerSettled, localFirst, resetLayerForTests } from './layer';
import { replayParkedWork, resetParkedReplayForTests } from './parkedReplay';
import { useCashMovementQueue, useOfflineOrderQueue, useSessionCloseQueue } from './parkedQueues';
import { refreshOutbox, useOutbox } from './status';
import SyncBadge from './SyncBadge';

const server = useSelfHostTestServer();

beforeEach(async () => {
  await layerSettled();
  await resetLocalDb();
  resetLayerForTests(send);
  resetParkedReplayForTests();
  setRequestLayer(localFirst);
  for (const q of [useOfflineOrderQueue, useSessionCloseQueue, useCashMovementQueue]) q.getState().clear();
  useOfflineOrderQueue.setState({ online: true });
  useOutbox.setState({ items: [] });
});
afterEach(() => {
  cleanup();
  setRequestLayer(null);
});

const drop = (amount: number, session = 4) =>
  useCashMovementQueue.getState().enqueue({ action: 'drop', payload: { branch_id: 1, terminal_id: 1, session_id: session, employee_id: 2, amount, reason: 'safe' }, idempotencyKey: `cash-drop-${amount}` });

describe('parked work', () => {
  it('a failed entry goes again after its back-off, with the same key, until it goes through', async () => {
    let t = 1_000_000;
    resetParkedReplayForTests(() => t);
    drop(20);
    server().reply('/pos/cash/drop', { status: 422, body: { message: 'Session is closed.' } });
    const cash = async () => (await replayParkedWork())[1]!;
    expect(await cash()).toEqual({ attempted: 1, synced: 0, failed: 1 });
    expect(useCashMovementQueue.getState().entries[0]).toMatchObject({ status: 'failed', retries: 1, lastError: 'Session is closed.' });

    server().reply('/pos/cash/drop', { body: { id: 9 } });
    t += 1000;
    expect((await cash()).attempted).toBe(0);
    t += 1500;
    expect(await cash()).toEqual({ attempted: 1, synced: 1, failed: 0 });
    expect(useCashMovementQueue.getState().entries).toEqual([]);
    const keys = server().seen.filter((s) => s.path === '/pos/cash/drop').map((s) => s.headers['idempotency-key']);
    expect(keys).toEqual(['cash-drop-20', 'cash-drop-20']);
  });

  it('an entry a closed page left syncing is sent again', async () => {
    const close = useSessionCloseQueue.getState().enqueue({ payload: { closing_float: 150, expected: 160, variance: -10 }, idempotencyKey: 'close-1' });
    useSessionCloseQueue.getState().retry(close.id);
    server().reply('/pos/sessions', { body: { sessions: [{ id: 6, status: 'open' }] } });
    await replayParkedWork();
    expect(server().seen.find((s) => s.method === 'POST')).toMatchObject({ path: '/pos/sessions/6/close', headers: { 'idempotency-key': 'close-1' } });
    expect(useSessionCloseQueue.getState().entries).toEqual([]);
  });

  it('without the service a parked entry moves into the outbox and counts as sent', async () => {
    drop(20, 0);
    server().reply('/pos/sessions', { body: { sessions: [{ id: 6, status: 'open' }] } });
    server().reply('/pos/cash/drop', { drop: true });
    await replayParkedWork();
    expect(useCashMovementQueue.getState().entries).toEqual([]);
    expect(await localDb().apiMutations.toArray()).toEqual([
      expect.objectContaining({ url: '/pos/cash/drop', requestBody: expect.objectContaining({ session_id: 6 }), headers: expect.objectContaining({ 'Idempotency-Key': 'cash-drop-20' }) }),
    ]);
  });
});

describe('the badge', () => {
  it('reads Offline whenever the flag is off, else the count of everything waiting; the list shows what is stuck and why', async () => {
    drop(20);
    drop(30);
    const t = Date.now();
    await localDb().apiMutations.bulkAdd([
      { id: 'api_1', method: 'post', url: '/pos/orders/12/void', headers: {}, optimisticResponse: {}, status: 'pending', retries: 0, createdAt: t, updatedAt: t },
    ]);
    await refreshOutbox();
    render(<SyncBadge />);
    expect(screen.getByRole('button').textContent).toContain('3 pending sync');
    act(() => useOfflineOrderQueue.setState({ online: false }));
    expect(screen.getByRole('button').textContent?.trim()).toBe('Offline');

    act(() => useOfflineOrderQueue.setState({ online: true }));
    await localDb().apiMutations.update('api_1', { status: 'failed', refused: 1, lastError: 'Order is already paid.' });
    await act(() => refreshOutbox());
    fireEvent.click(screen.getByRole('button', { name: /pending sync/ }));
    const dialog = screen.getByRole('dialog', { name: 'Waiting to sync' });
    expect(dialog.textContent).toContain('Void order #12');
    expect(dialog.textContent).toContain('Stuck');
    expect(dialog.textContent).toContain('Order is already paid.');
    expect(dialog.textContent).toContain('Cash movement (parked)');

    server().reply('/pos/orders/12/void', { body: { id: 12, status: 'voided' } });
    resetLayerForTests(send);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
      await vi.waitFor(async () => expect(await localDb().apiMutations.count()).toBe(0));
    });
  });

  it('shows nothing online with nothing waiting', () => {
    const { container } = render(<SyncBadge />);
    expect(container.textContent).toBe('');
  });
});
