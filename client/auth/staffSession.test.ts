import { beforeEach, describe, expect, it } from 'vitest';
import { api } from '../api/catalogue';
import { unwrap } from '../api/http';
import { useSelfHostTestServer } from '../api/testServer';
import { approveByManager, NOT_A_MANAGER, runApproved } from './approval';
import { clientMessage, readEmployee } from './records';
import { useEmployeeSession } from './employeeSession';
import { authenticatePin } from './session';

const service = useSelfHostTestServer();
const header = (i: number) => service().seen[i]?.headers['x-staff-session'];
const verified = (fields: Record<string, unknown>) => ({ body: { user_id: 7, display_name: 'Ana', role: 'cashier', ...fields } });
const stored = () => JSON.parse(localStorage.getItem('employee-session') ?? 'null') as { state: Record<string, unknown> };

beforeEach(() => {
  useEmployeeSession.setState({ employee: null, isActive: false, staffSession: null, loading: false, error: null });
});

describe('the staff session on requests', () => {
  it('is kept from the PIN check, persisted, and sent on every request until the session ends', async () => {
    await unwrap(api.getTables());
    expect(header(0)).toBeUndefined();

    service().reply('/pos/users/verify-pin', verified({ staff_session: 'cashier-s', staff_session_expires_at: '2026-12-15T12:00:00Z' }));
    await authenticatePin(3, 7, '2222');
    expect(stored().state.staffSession).toBe('cashier-s');
    await unwrap(api.getTables());
    await unwrap(api.updatePOSSettings({ theme: 'light' }));
    expect([header(2), header(3)]).toEqual(['cashier-s', 'cashier-s']);

    useEmployeeSession.getState().endSession();
    await expect.poll(() => service().seen.length).toBe(5);
    // The service is told, with the ended session in the header, and nothing after carries it.
    expect(service().seen[4]).toMatchObject({ method: 'POST', path: '/pos/users/end-session' });
    expect(header(4)).toBe('cashier-s');
    expect(useEmployeeSession.getState()).toMatchObject({ employee: null, isActive: false, staffSession: null });
    expect(stored().state).toEqual({ employee: null, isActive: false });
    await unwrap(api.getTables());
    expect(header(5)).toBeUndefined();
  });

  it('a PIN check that replaces a session ends the old one on the service, even when it fails', async () => {
    for (const [reply, kept] of [[verified({ staff_session: 'new' }), 'new'], [{ status: 403, body: { message: 'Incorrect PIN' } }, null]] as const) {
      service().reset();
      useEmployeeSession.setState({ employee: readEmployee({ userId: 9, name: 'Cy' }), isActive: true, staffSession: 'old' });
      service().reply('/pos/users/verify-pin', reply);
      await authenticatePin(3, 7, '2222').catch(() => undefined);
      expect(useEmployeeSession.getState().staffSession).toBe(kept);
      await expect.poll(() => service().seen.map((r) => r.path)).toEqual(['/pos/users/verify-pin', '/pos/users/end-session']);
      expect(header(1)).toBe('old');
    }
  });

  it('ends locally when the service cannot be told', async () => {
    useEmployeeSession.setState({ employee: readEmployee({ userId: 7, name: 'Ana' }), isActive: true, staffSession: 's' });
    service().reply('/pos/users/end-session', { status: 500, body: {} });
    useEmployeeSession.getState().endSession();
    expect(useEmployeeSession.getState()).toMatchObject({ isActive: false, staffSession: null });
    await expect.poll(() => service().seen.length).toBe(1);
  });

  it.each([
    ['missing', 'Sign in at the till with your PIN first.', 'STAFF_SESSION', true],
    ['held by a cashier', 'A manager must sign in at the till to do this.', 'STAFF_SESSION', true],
    ['ended on the service', 'Your staff session has ended. Sign in again with your PIN.', 'STAFF_SESSION_ENDED', false],
  ])('a 403 for a session %s shows its message; only an ended one returns to the PIN screen', async (_, message, code, stillActive) => {
    useEmployeeSession.setState({ employee: readEmployee({ userId: 7, name: 'Ana' }), isActive: true, staffSession: 's' });
    service().reply('/pos/users/update', { status: 403, body: { message } });
    const err = await unwrap(api.updatePOSUser({ id: 2 })).catch((e: unknown) => e);
    expect(err).toMatchObject({ status: 403, code, message });
    expect(clientMessage(err, 'Could not save changes')).toBe(message);
    expect(useEmployeeSession.getState().isActive).toBe(stillActive);
  });

  it('any other 403 keeps the fallback wording and the session', async () => {
    useEmployeeSession.setState({ employee: readEmployee({ userId: 7, name: 'Ana' }), isActive: true, staffSession: 's' });
    service().reply('/pos/users/update', { status: 403, body: { message: 'You cannot manage staff at this location.' } });
    const err = await unwrap(api.updatePOSUser({ id: 2 })).catch((e: unknown) => e);
    expect(err).toMatchObject({ code: 'FORBIDDEN' });
    expect(clientMessage(err, 'Could not save changes')).toBe('Could not save changes');
    expect(useEmployeeSession.getState().isActive).toBe(true);
  });
});

describe("a manager's approval", () => {
  beforeEach(() => {
    useEmployeeSession.setState({ employee: readEmployee({ userId: 9, name: 'Cy' }), isActive: true, staffSession: 'cashier-s' });
  });

  it('asks for a one-action session and sends it with the approved request only', async () => {
    service().reply('/pos/users/verify-pin', verified({ role: 'manager', staff_session: 'manager-once', one_action: true }));
    const approval = await approveByManager(3, 7, ' 1111 ');
    expect(service().seen[0]?.body).toEqual({ location_id: 3, user_id: 7, pin: '1111', one_action: true });

    const before = api.getTables();
    const approved = runApproved(approval, () => api.updatePOSUser({ id: 2, role: 'server' }));
    const after = api.getTables();
    await Promise.all([unwrap(before), unwrap(approved), unwrap(after)]);
    const byPath = Object.fromEntries(service().seen.slice(1).map((s) => [s.method + ' ' + s.path, s.headers['x-staff-session']]));
    expect(byPath).toEqual({ 'PATCH /pos/users/update': 'manager-once', 'GET /pos/tables': 'cashier-s' });
    expect(service().seen).toHaveLength(4);
    // The person at the till is still the cashier.
    expect(useEmployeeSession.getState()).toMatchObject({ staffSession: 'cashier-s', employee: { id: '9' } });
  });

  it('an approval that is used up when sent does not end the till’s session', async () => {
    service().reply('/pos/users/update', { status: 403, body: { message: 'Your staff session has ended. Sign in again with your PIN.' } });
    await expect(unwrap(runApproved({ manager: readEmployee({ userId: 7, name: 'Ana' }), session: 'spent' }, () => api.updatePOSUser({ id: 2 })))).rejects.toMatchObject({ code: 'STAFF_SESSION_ENDED' });
    expect(useEmployeeSession.getState()).toMatchObject({ isActive: true, staffSession: 'cashier-s' });
  });

  it('is refused for a PIN that is not a manager’s, and that session is ended', async () => {
    service().reply('/pos/users/verify-pin', verified({ role: 'cashier', staff_session: 'not-a-manager' }));
    await expect(approveByManager(3, 7, '2222')).rejects.toThrow(NOT_A_MANAGER);
    await expect.poll(() => service().seen.length).toBe(2);
    expect(service().seen[1]).toMatchObject({ path: '/pos/users/end-session', headers: { 'x-staff-session': 'not-a-manager' } });
  });
});
