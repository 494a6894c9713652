import { beforeEach, describe, expect, it } from 'vitest';
import { useSelfHostTestServer } from '../api/testServer';
import { useEmployeeSession } from '../auth/employeeSession';
import { useTerminalContext } from '../auth/terminalContext';
import { useCashMovementQueue } from '../offline/parkedQueues';
import { useCashDrawer } from './ledger';
import { recordCash } from './movements';

const service = useSelfHostTestServer();
const drawer = () => useCashDrawer.getState();
const posts = () => service().seen.filter((r) => r.method === 'POST');

beforeEach(() => {
  useCashDrawer.setState({ openingFloat: 0, movements: [], opened: false });
  useCashMovementQueue.setState({ entries: [] });
  useTerminalContext.setState({ locationId: 3, terminalId: 4 });
  useEmployeeSession.setState({ employee: { id: '5', posUserId: '5', locationId: 3, name: 'Ana', role: 'cashier', capabilities: { canVoid: false, canRefund: false, canOpenDrawer: true, canApplyDiscount: false, maxDiscountPct: 0 } }, isActive: true });
  service().reply('/pos/sessions', { body: { sessions: [{ id: 8, status: 'closed' }, { id: 9, status: 'open' }] } });
});

describe('recording cash', () => {
  it('float 200, a cash sale of 35.50, a drop of 100 and a paid-in of 10 expect 145.50; a new float empties the list', async () => {
    expect(await recordCash('float', '200', '')).toEqual({ ok: true, message: 'Opening float set to $200.00', queued: false });
    drawer().recordCashSale(35.5, 'local-1');
    expect(await recordCash('drop', '100', ' safe ')).toEqual({ ok: true, message: 'Cash drop recorded', queued: false });
    expect(await recordCash('paid_in', '10', 'change')).toMatchObject({ ok: true, message: 'Paid in' });
    expect(drawer().expectedCash()).toBe(145.5);
    await recordCash('float', '150', '');
    expect(drawer()).toMatchObject({ openingFloat: 150, movements: [] });
    expect(drawer().expectedCash()).toBe(150);
  });

  it.each([
    ['drop', '/pos/cash/drop', 'Cash drop recorded'],
    ['paid_out', '/pos/cash/pickup', 'Paid out'],
    ['paid_in', '/pos/cash/adjust', 'Paid in'],
  ] as const)('%s goes to %s with the open session and a key', async (action, path, message) => {
    expect(await recordCash(action, '12.345', 'x')).toEqual({ ok: true, message, queued: false });
    const [sent] = posts();
    expect(sent!.path).toBe(path);
    expect(sent!.body).toEqual({ branch_id: 3, terminal_id: 4, session_id: 9, employee_id: 5, amount: 12.35, reason: 'x' });
    expect(sent!.headers['idempotency-key']).toMatch(new RegExp(`^cash-${action}-`));
  });

  it.each([
    ['unreachable', { status: 503, body: {} }],
    ['no open session', { body: { sessions: [] } }],
  ])('a drop with the service %s is kept, counted and parked with session 0', async (_, reply) => {
    service().reply('/pos/sessions', reply);
    drawer().openDrawer(50);
    expect(await recordCash('drop', '20', 'safe')).toEqual({ ok: true, message: 'Cash drop recorded', queued: true });
    expect(drawer().expectedCash()).toBe(30);
    expect(useCashMovementQueue.getState().entries[0]).toMatchObject({ action: 'drop', payload: { session_id: 0, amount: 20 }, status: 'pending' });
  });

  it.each([
    ['float', '0', '', 'Enter a valid amount greater than zero.'],
    ['drop', 'abc', 'x', 'Enter a valid amount greater than zero.'],
    ['drop', '-4', 'x', 'Enter a valid amount greater than zero.'],
    ['paid_out', '5', '   ', 'Enter a reason for this cash movement.'],
  ] as const)('%s %s refused', async (action, amount, reason, message) => {
    expect(await recordCash(action, amount, reason)).toEqual({ ok: false, message });
    expect(drawer().movements).toEqual([]);
  });

  it('without a signed-in employee nothing is recorded', async () => {
    useEmployeeSession.setState({ employee: null });
    expect(await recordCash('drop', '5', 'x')).toEqual({ ok: false, message: 'Select a terminal and sign in before recording cash movements.' });
    expect(drawer().movements).toEqual([]);
  });

  it("a movement goes to this terminal's session when the list names terminals", async () => {
    service().reply('/pos/sessions', { body: { sessions: [{ id: 8, status: 'open', terminal_id: 7 }, { id: 9, status: 'open', terminal_id: 4 }] } });
    await recordCash('drop', '5', 'x');
    expect(posts()[0]!.body).toMatchObject({ session_id: 9 });
  });

  it('a float on a terminal without an open session opens one on the service and says so', async () => {
    service().reply('/pos/sessions', { body: { sessions: [{ id: 8, status: 'open', terminal_id: 7 }] } });
    service().reply('/pos/sessions/open', { status: 201, body: { id: 10, status: 'open' } });
    const outcome = await recordCash('float', '200', '');
    expect(outcome).toEqual({ ok: true, message: 'Opening float set to $200.00. Register session opened on the service.', queued: false });
    const open = posts().find((r) => r.path === '/pos/sessions/open');
    expect(open!.body).toEqual({ branch_id: 3, terminal_id: 4, employee_id: 5, opening_float: 200 });
  });
});
