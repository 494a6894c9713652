import { useState } from 'react';
import { useNavigate } from 'react-router';
import { AmountPad } from '../../layout/components/Keypad';
import { formatMoney } from '../../money/money';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { expectedCash, useCashDrawer } from '../../sale/ledger';
import { useDaySummary } from '../../sale/daySummary';
import { closeSession, variancePreview } from './close';
import './close.css';

export function CloseSessionScreen() {
  const navigate = useNavigate();
  const currency = useSettings((s) => s.currency);
  const expected = useCashDrawer((s) => expectedCash(s.openingFloat, s.movements));
  const day = useDaySummary(() => useCashDrawer.getState());
  const figures = day.summary ?? day.local;
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const money = (n: number) => formatMoney(n, currency);
  const variance = variancePreview(typed, expected);

  const close = async () => {
    setBusy(true);
    try {
      const outcome = await closeSession(typed, currency);
      if (!outcome.ok) {
        toast.error(outcome.message || 'Unable to close session.');
        return;
      }
      if (outcome.queued) toast.warning('Session close saved locally and will sync later');
      else toast.success('Session closed');
      navigate('/day-summary');
    } catch {
      toast.error('Unable to close session.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <ScreenFrame title="Close Session">
      <div className="close-layout">
        <div className="summary-grid">
          <div className="summary-card">
            <span className="muted">Expected cash in drawer</span>
            <strong aria-label="Expected cash in drawer">{money(expected)}</strong>
          </div>
          {figures ? (
            <>
              <div className="summary-card green">
                <span className="muted">Gross sales</span>
                <strong aria-label="Gross sales">{money(figures.grossSales)}</strong>
              </div>
              <div className="summary-card green">
                <span className="muted">Tips</span>
                <strong aria-label="Tips">{money(figures.tips)}</strong>
              </div>
            </>
          ) : null}
        </div>
        <section className="close-panel">
          <label className="field">
            Actual counted cash
            <input type="number" step="0.01" inputMode="decimal" placeholder="0.00" value={typed} onChange={(e) => setTyped(e.target.value)} />
          </label>
          {/* No quick amounts here: an "exact" key would let the count be skipped. */}
          <AmountPad value={typed} onChange={setTyped} currency={currency} label="Count keypad" />
          <p className={`variance ${variance.tone}`}>{`Variance: ${money(variance.amount)}`}</p>
          <button type="button" className="button primary" disabled={busy} onClick={() => void close()}>
            {busy ? 'Closing…' : 'Close Session'}
          </button>
        </section>
      </div>
    </ScreenFrame>
  );
}
