// Closing the register session: the variance preview and the close itself.
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { randomId } from '../../api/values';
import { roundMinor } from '../../money/money';
import { useSessionCloseQueue } from '../../offline/parkedQueues';
import { findOpenSession } from '../../offline/registerSession';
import { useCashDrawer } from '../../sale/ledger';

const sound = (n: number) => (Number.isFinite(n) && n >= 0 ? n : 0);

function counted(text: string): number | null {
  if (text.trim() === '') return 0;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export interface Variance {
  amount: number;
  tone: 'even' | 'over' | 'short';
}

/** The preview as the user types: an empty field counts 0; text that is no amount shows the expected cash negated. */
export function variancePreview(text: string, expected: number): Variance {
  const exp = sound(expected);
  const c = counted(text);
  const amount = c === null || c < 0 ? -exp : c - exp;
  return { amount, tone: Math.abs(amount) < 1e-9 ? 'even' : amount > 0 ? 'over' : 'short' };
}

export type CloseOutcome = { ok: true; queued: boolean } | { ok: false; message: string };

export async function closeSession(text: string, currency: string): Promise<CloseOutcome> {
  const n = text.trim() === '' ? NaN : Number(text);
  if (!Number.isFinite(n) || n < 0) return { ok: false, message: 'Enter a valid counted cash amount.' };
  const closing = roundMinor(n, currency);
  const expected = roundMinor(sound(useCashDrawer.getState().expectedCash()), currency);
  const payload = { closing_float: closing, expected, variance: roundMinor(closing - expected, currency) };
  const key = randomId('session-close-', 12);
  let queued = false;
  try {
    const session = await findOpenSession();
    await unwrap(api.closeSession(session, { closing_float: closing }, key));
  } catch {
    useSessionCloseQueue.getState().enqueue({ payload, idempotencyKey: key });
    queued = true;
  }
  useCashDrawer.getState().closeDrawer();
  return { ok: true, queued };
}
