// "Record" on the cash drop screen: the float, drops, paid-outs and paid-ins.
import { api } from '../api/catalogue';
import { unwrap } from '../api/http';
import { toPositiveInt } from '../api/persist';
import { randomId } from '../api/values';
import { useEmployeeSession } from '../auth/employeeSession';
import { useTerminalContext } from '../auth/terminalContext';
import { formatMoney, roundMinor } from '../money/money';
import { useSettings } from '../config/settings';
import { useCashMovementQueue } from '../offline/parkedQueues';
import { findOpenSession, NO_OPEN_SESSION } from '../offline/registerSession';
import { useCashDrawer } from './ledger';

export type CashAction = 'float' | 'drop' | 'paid_out' | 'paid_in';

export type RecordOutcome = { ok: true; message: string; queued: boolean } | { ok: false; message: string };

const MESSAGES = { drop: 'Cash drop recorded', paid_out: 'Paid out', paid_in: 'Paid in' } as const;

function parseAmount(text: string): number | null {
  const n = text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** The float also opens the register session on the service when none is open there. */
async function openSessionIfNone(amount: number): Promise<'opened' | 'open' | 'unreachable'> {
  try {
    await findOpenSession({ onlyThisTerminal: true });
    return 'open';
  } catch (err) {
    if (!(err instanceof Error) || err.message !== NO_OPEN_SESSION) return 'unreachable';
  }
  const { locationId, terminalId } = useTerminalContext.getState();
  const employeeId = toPositiveInt(useEmployeeSession.getState().employee?.id);
  try {
    await unwrap(
      api.openSession(
        { branch_id: locationId, terminal_id: terminalId, employee_id: employeeId, opening_float: amount },
        randomId('session-open-'),
      ),
    );
    return 'opened';
  } catch {
    return 'unreachable';
  }
}

export async function recordCash(action: CashAction, amountText: string, reasonText: string): Promise<RecordOutcome> {
  const currency = useSettings.getState().currency;
  const typed = parseAmount(amountText);
  if (typed === null) return { ok: false, message: 'Enter a valid amount greater than zero.' };
  const amount = roundMinor(typed, currency);
  const reason = reasonText.trim();
  if (action !== 'float' && !reason) return { ok: false, message: 'Enter a reason for this cash movement.' };
  const drawer = useCashDrawer.getState();

  if (action === 'float') {
    drawer.openDrawer(amount);
    const message = `Opening float set to ${formatMoney(amount, currency)}`;
    const session = await openSessionIfNone(amount);
    if (session === 'opened') return { ok: true, message: `${message}. Register session opened on the service.`, queued: false };
    return { ok: true, message, queued: false };
  }

  const { locationId, terminalId } = useTerminalContext.getState();
  const employeeId = toPositiveInt(useEmployeeSession.getState().employee?.id);
  if (locationId === null || employeeId === null) return { ok: false, message: 'Select a terminal and sign in before recording cash movements.' };

  if (action === 'drop') drawer.cashDrop(amount, reason);
  else if (action === 'paid_out') drawer.paidOut(amount, reason);
  else drawer.paidIn(amount, reason);

  const body = { branch_id: locationId, terminal_id: terminalId ?? null, employee_id: employeeId, amount, reason: reason || null };
  // Made once for this tap; the parked replay sends the same key.
  const key = randomId(`cash-${action}-`, 12);
  const send = action === 'drop' ? api.cashDrop : action === 'paid_out' ? api.cashPickup : api.cashAdjust;
  try {
    const session_id = await findOpenSession();
    await unwrap(send({ ...body, session_id }, key));
    return { ok: true, message: MESSAGES[action], queued: false };
  } catch {
    useCashMovementQueue.getState().enqueue({ action, payload: { ...body, session_id: 0 }, idempotencyKey: key });
    return { ok: true, message: MESSAGES[action], queued: true };
  }
}
