import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { randomId } from '../../api/values';
import { formatMoney } from '../../layout/format';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useSettings } from '../../layout/settings';
import { toast } from '../../layout/toast';
import { useActiveCart, wholePositive } from '../pos';
import { seatPlan, ticketsText } from './split';
import './payment.css';

type Mode = 'seat' | 'amount' | 'items';

export function SplitScreen() {
  const { orderId: routeId = 'current' } = useParams();
  const navigate = useNavigate();
  const items = useActiveCart((s) => s.items);
  const cartTotal = useActiveCart((s) => s.figures().total);
  const serverOrderId = useActiveCart((s) => s.serverOrderId);
  const currency = useSettings((s) => s.currency);
  const money = (n: number) => formatMoney(n, currency);
  const [mode, setMode] = useState<Mode>('seat');
  const [parts, setParts] = useState(2);
  const [seatOf, setSeatOf] = useState<Record<string, number>>({});
  const [amounts, setAmounts] = useState<string[]>(() => Array.from({ length: 2 }, () => (cartTotal / 2).toFixed(2)));
  const [busy, setBusy] = useState(false);

  const changeParts = (n: number) => {
    const next = Math.max(2, n);
    setParts(next);
    setAmounts(Array.from({ length: next }, () => (cartTotal / next).toFixed(2)));
  };

  const seatTotal = (seat: number) => items.filter((l) => (seatOf[l.lineId] ?? 1) === seat).reduce((s, l) => s + l.price * l.quantity, 0);

  const confirm = async () => {
    const orderId = wholePositive(serverOrderId) ?? wholePositive(routeId);
    if (orderId === null) {
      toast.success(ticketsText(Math.max(2, parts), true));
      navigate(-1);
      return;
    }
    const plan = seatPlan(items, seatOf, parts);
    if (!plan.ok) {
      toast.error(plan.message);
      return;
    }
    setBusy(true);
    try {
      await unwrap(api.splitOrder(orderId, { parts: plan.parts, splits: plan.splits }, randomId(`split-${orderId}-`)));
      toast.success(ticketsText(plan.parts, false));
      navigate(-1);
    } catch {
      toast.error('Failed to split order');
    } finally {
      setBusy(false);
    }
  };

  return (
    <ScreenFrame title="Split Payment" subtitle={`Order #${routeId}`}>
      <div className="payment-card split-card">
        <div className="split-modes" role="group" aria-label="Split mode">
          {(['seat', 'amount', 'items'] as Mode[]).map((m) => (
            <button key={m} type="button" className={`pill-button${mode === m ? ' active' : ''}`} aria-pressed={mode === m} onClick={() => setMode(m)}>
              {`By ${m}`}
            </button>
          ))}
        </div>
        <div className="split-count">
          <span>Number of splits</span>
          <button type="button" className="icon-button" aria-label="Fewer splits" onClick={() => changeParts(parts - 1)}>
            −
          </button>
          <strong aria-label="Splits">{parts}</strong>
          <button type="button" className="icon-button" aria-label="More splits" onClick={() => changeParts(parts + 1)}>
            +
          </button>
          <span className="muted">{`Even split: ${money(cartTotal / parts)}`}</span>
        </div>
        {mode === 'seat' ? (
          <>
            <ul className="payment-lines">
              {items.map((line) => (
                <li key={line.lineId} className="split-line">
                  <span>{`${line.quantity}× ${line.name}`}</span>
                  <span>{money(line.price * line.quantity)}</span>
                  <select aria-label={`Seat for ${line.name}`} value={seatOf[line.lineId] ?? 1} onChange={(e) => setSeatOf({ ...seatOf, [line.lineId]: Number(e.target.value) })}>
                    {Array.from({ length: parts }, (_, i) => (
                      <option key={i + 1} value={i + 1}>{`Seat ${i + 1}`}</option>
                    ))}
                  </select>
                </li>
              ))}
            </ul>
            <div className="seat-tiles">
              {Array.from({ length: parts }, (_, i) => (
                <div key={i} className="seat-tile">
                  <span className="muted">{`Seat ${i + 1}`}</span>
                  <strong>{money(seatTotal(i + 1))}</strong>
                </div>
              ))}
            </div>
          </>
        ) : null}
        {mode === 'amount' ? (
          <div className="split-amounts">
            {amounts.map((a, i) => (
              <label key={i} className="field">
                {`Split ${i + 1}`}
                <input type="number" step="0.01" value={a} onChange={(e) => setAmounts(amounts.map((x, j) => (j === i ? e.target.value : x)))} />
              </label>
            ))}
            <p className="muted">{`Sum: ${money(amounts.reduce((s, a) => s + (Number(a) || 0), 0))} / ${money(cartTotal)}`}</p>
          </div>
        ) : null}
        {mode === 'items' ? <p className="muted">Tap items in the Terminal to assign to a split; switch to &quot;By seat&quot; for full assignment.</p> : null}
        <button type="button" className="button primary" disabled={busy} onClick={() => void confirm()}>
          {busy ? 'Splitting…' : 'Confirm Split'}
        </button>
      </div>
    </ScreenFrame>
  );
}
