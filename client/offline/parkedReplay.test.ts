import { beforeEach, describe, expect, it } from 'vitest';
import { useServerConfig } from '../api/serverConfig';
import { useSelfHostTestServer } from '../api/testServer';
import { useCashMovementQueue, useSessionCloseQueue } from './parkedQueues';
import { replayParkedWork } from './parkedReplay';

const service = useSelfHostTestServer();
const posts = (path: string) => service().seen.filter((r) => r.method === 'POST' && r.path === path);

beforeEach(() => {
  useSessionCloseQueue.setState({ entries: [] });
  useCashMovementQueue.setState({ entries: [] });
  service().reply('/pos/sessions', { body: { sessions: [{ id: 9, status: 'open' }] } });
});

describe('replaying parked work', () => {
  it('closes the session and sends the movements, each with its own key', async () => {
    useSessionCloseQueue.getState().enqueue({ payload: { closing_float: 140, expected: 145.5, variance: -5.5 }, idempotencyKey: 'close-k' });
    useCashMovementQueue.getState().enqueue({ action: 'paid_out', payload: { amount: 5, session_id: 0 }, idempotencyKey: 'out-k' });
    useCashMovementQueue.getState().enqueue({ action: 'paid_in', payload: { amount: 2, session_id: 4 } });

    const results = await replayParkedWork();
    expect(results.map((r) => r.synced)).toEqual([1, 2]);
    expect(posts('/pos/sessions/9/close')[0]).toMatchObject({ body: { closing_float: 140 }, headers: { 'idempotency-key': 'close-k' } });
    expect(posts('/pos/cash/pickup')[0]!.body).toEqual({ amount: 5, session_id: 9 });
    expect(posts('/pos/cash/adjust')[0]!.body).toEqual({ amount: 2, session_id: 4 });
    for (const q of [useSessionCloseQueue, useCashMovementQueue]) expect(q.getState().entries).toEqual([]);
  });

  it('a refusal fails the entry for good; an unreachable service leaves it pending for the next pass', async () => {
    useCashMovementQueue.getState().enqueue({ action: 'drop', payload: { amount: 5, session_id: 9 } });
    service().reply('/pos/cash/drop', { status: 422, body: { message: 'amount over the limit' } });
    await replayParkedWork();
    expect(useCashMovementQueue.getState().entries[0]).toMatchObject({ status: 'failed', retries: 1, lastError: 'amount over the limit' });

    useCashMovementQueue.setState({ entries: [] });
    useSessionCloseQueue.getState().enqueue({ payload: { closing_float: 1, expected: 1, variance: 0 } });
    useServerConfig.setState({ customApiUrl: 'http://127.0.0.1:9/' });
    await replayParkedWork();
    expect(useSessionCloseQueue.getState().entries[0]).toMatchObject({ status: 'pending', retries: 1 });
  });

  it('a session close with no open session on the service says so', async () => {
    service().reply('/pos/sessions', { body: { sessions: [{ id: 9, status: 'closed' }] } });
    useSessionCloseQueue.getState().enqueue({ payload: { closing_float: 1, expected: 1, variance: 0 } });
    await replayParkedWork();
    expect(useSessionCloseQueue.getState().entries[0]).toMatchObject({ status: 'failed', lastError: 'No open register session found.' });
  });
});
