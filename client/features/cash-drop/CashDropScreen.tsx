import { useState } from 'react';
import { useNavigate } from 'react-router';
import { AmountPad } from '../../layout/components/Keypad';
import { formatDateTime } from '../../layout/format';
import { formatMoney } from '../../money/money';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { expectedCash, useCashDrawer } from '../../sale/ledger';
import { recordCash, type CashAction } from '../../sale/movements';
import './cash.css';

const ACTIONS: CashAction[] = ['float', 'drop', 'paid_out', 'paid_in'];
const words = (s: string) => s.replace(/_/g, ' ');

export function CashDropScreen() {
  const currency = useSettings((s) => s.currency);
  const openingFloat = useCashDrawer((s) => s.openingFloat);
  const movements = useCashDrawer((s) => s.movements);
  const opened = useCashDrawer((s) => s.opened);
  const navigate = useNavigate();
  // A register that is not open starts at its float.
  const [action, setAction] = useState<CashAction>(() => (useCashDrawer.getState().opened ? 'drop' : 'float'));
  const [amount, setAmount] = useState('');
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const money = (n: number) => formatMoney(n, currency);

  const record = async () => {
    setBusy(true);
    try {
      const outcome = await recordCash(action, amount, reason);
      if (!outcome.ok) {
        toast.error(outcome.message || 'Unable to record cash movement.');
        return;
      }
      if (outcome.queued) toast.warning(`${outcome.message}. Saved offline and will sync when connection returns.`);
      else toast.success(outcome.message);
      setAmount('');
      setReason('');
      if (action === 'float') setAction('drop');
    } catch {
      toast.error('Unable to record cash movement.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <ScreenFrame
      title="Cash Drop / Paid Out"
      actions={
        <button type="button" className="button" onClick={() => navigate('/close-session')}>
          Close Session
        </button>
      }
    >
      <div className="cash-layout">
        <p className={`register-state${opened ? ' open' : ''}`} role="status">
          {opened ? 'Register open' : 'Register not open: record the opening float to open it.'}
        </p>
        <div className="cash-cards">
          <div className="cash-card">
            <span className="muted">Opening float</span>
            <strong>{money(openingFloat)}</strong>
          </div>
          <div className="cash-card">
            <span className="muted">Expected cash</span>
            <strong aria-label="Expected cash">{money(expectedCash(openingFloat, movements))}</strong>
          </div>
        </div>
        <section className="cash-panel" aria-label="Record">
          <div className="cash-actions" role="group" aria-label="Action">
            {ACTIONS.map((a) => (
              <button key={a} type="button" className={`pill-button${action === a ? ' active' : ''}`} aria-pressed={action === a} onClick={() => setAction(a)}>
                {words(a)}
              </button>
            ))}
          </div>
          <input className="cash-input" type="number" step="0.01" inputMode="decimal" placeholder="Amount" aria-label="Amount" value={amount} onChange={(e) => setAmount(e.target.value)} />
          <AmountPad value={amount} onChange={setAmount} currency={currency} />
          {action !== 'float' ? (
            <input className="cash-input" placeholder="Reason" aria-label="Reason" value={reason} onChange={(e) => setReason(e.target.value)} />
          ) : null}
          <button type="button" className="button primary" disabled={busy} onClick={() => void record()}>
            Record
          </button>
        </section>
        <section className="cash-panel" aria-label="Recent movements">
          <h2>Recent movements</h2>
          {movements.length === 0 ? (
            <p className="muted">None yet</p>
          ) : (
            <ul className="cash-movements">
              {movements.slice(0, 20).map((m) => (
                <li key={m.id}>
                  <span className="cash-type">{words(m.type)}</span>
                  <span>{money(m.amount)}</span>
                  <span className="muted">{formatDateTime(m.at)}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </ScreenFrame>
  );
}
