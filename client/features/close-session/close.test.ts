import { beforeEach, describe, expect, it } from 'vitest';
import { useSelfHostTestServer } from '../../api/testServer';
import { useSessionCloseQueue } from '../../offline/parkedQueues';
import { useCashDrawer } from '../../sale/ledger';
import { closeSession, variancePreview } from './close';

const service = useSelfHostTestServer();

beforeEach(() => {
  useSessionCloseQueue.setState({ entries: [] });
  useCashDrawer.setState({ openingFloat: 200, movements: [], opened: true });
  useCashDrawer.getState().recordCashSale(35.5, 'local-1');
  useCashDrawer.getState().cashDrop(100, 'safe');
  useCashDrawer.getState().paidIn(10, 'change');
});

describe('closing the session', () => {
  it.each<[string, number, number, string]>([
    ['140', 145.5, -5.5, 'short'],
    ['150', 145.5, 4.5, 'over'],
    ['145.50', 145.5, 0, 'even'],
    ['', 145.5, -145.5, 'short'],
    ['abc', 145.5, -145.5, 'short'],
    ['10', -20, 10, 'over'],
  ])('counted %j against %s shows %s (%s)', (typed, expected, amount, tone) => {
    expect(variancePreview(typed, expected)).toEqual({ amount: expect.closeTo(amount, 9) as number, tone });
  });

  it('closes the open session with the counted cash and marks the drawer closed', async () => {
    service().reply('/pos/sessions', { body: { sessions: [{ id: 9, status: 'open' }] } });
    expect(await closeSession('140', 'USD')).toEqual({ ok: true, queued: false });
    const sent = service().seen.find((r) => r.path === '/pos/sessions/9/close')!;
    expect(sent.body).toEqual({ closing_float: 140 });
    expect(sent.headers['idempotency-key']).toMatch(/^session-close-/);
    expect(useCashDrawer.getState().opened).toBe(false);
  });

  it('parks the close record when the service fails; a negative expected cash is sent as 0', async () => {
    service().reply('/pos/sessions', { status: 503, body: {} });
    useCashDrawer.getState().recordCashRefund(500, 'order 3');
    expect(await closeSession('12', 'USD')).toEqual({ ok: true, queued: true });
    expect(useSessionCloseQueue.getState().entries[0]).toMatchObject({ payload: { closing_float: 12, expected: 0, variance: 12 } });
    expect(useCashDrawer.getState().opened).toBe(false);
  });

  it.each(['-1', 'x', ''])('refuses counted cash %j', async (typed) => {
    expect(await closeSession(typed, 'USD')).toEqual({ ok: false, message: 'Enter a valid counted cash amount.' });
    expect(useCashDrawer.getState().opened).toBe(true);
  });
});
