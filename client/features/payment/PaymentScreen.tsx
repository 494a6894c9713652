import { QRCodeSVG } from 'qrcode.react';
import { useEffect, useRef, useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { AmountPad } from '../../layout/components/Keypad';
import { cashChange, formatMoney } from '../../money/money';
import { useSettings } from '../../config/settings';
import { QuickAccessSidebar } from '../../layout/Sidebar';
import { toast } from '../../layout/toast';
import { FloatPrompt } from '../../sale/FloatPrompt';
import { useCashDrawer } from '../../sale/ledger';
import { useActiveCart } from '../../sale/activeCart';
import { charge, PAYMENT_FAILED } from './charge';
import { checkoutBase } from './checkout';
import { canConfirm, cashCovers, paymentFigures, qrLink, receivedAmount, type Tender } from './figures';
import { printSale } from './settle';
import { TipSelector } from './TipSelector';
import './payment.css';

const TENDERS: [Tender, string][] = [
  ['card', 'Card'],
  ['cash', 'Cash'],
  ['qr', 'QR Pay'],
];

function QrPay({ link, total, currency }: { link: string; total: number; currency: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return undefined;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <div className="qr-pay">
      <div className="qr-code">
        <QRCodeSVG value={link} size={220} level="M" marginSize={2} bgColor="#ffffff" fgColor="#000000" title="Payment link" />
      </div>
      <p className="muted">{`Customer scans this code to pay ${formatMoney(total, currency)}. Confirm once payment notification arrives.`}</p>
      <div className="qr-buttons">
        <button
          type="button"
          className="button"
          onClick={() => {
            void navigator.clipboard?.writeText(link).then(
              () => setCopied(true),
              () => undefined,
            );
          }}
        >
          {copied ? 'Copied' : 'Copy link'}
        </button>
      </div>
    </div>
  );
}

export function PaymentScreen() {
  const navigate = useNavigate();
  const items = useActiveCart((s) => s.items);
  const base = useActiveCart((s) => s.figures().total);
  const serverOrderId = useActiveCart((s) => s.serverOrderId);
  const settings = useSettings();
  const [localRef] = useState(() => `local-${Date.now().toString(36)}`);
  const [tender, setTender] = useState<Tender>('card');
  const [typed, setTyped] = useState('');
  const [tip, setTip] = useState(0);
  const [busy, setBusy] = useState(false);
  const [checkout, setCheckout] = useState('');
  const settling = useRef(false);
  const registerOpen = useCashDrawer((s) => s.opened);
  const [askFloat, setAskFloat] = useState(false);

  useEffect(() => {
    if (items.length === 0 && !settling.current) navigate('/', { replace: true });
  }, [items.length, navigate]);
  useEffect(() => {
    let live = true;
    void checkoutBase().then((b) => live && setCheckout(b));
    return () => {
      live = false;
    };
  }, []);

  const currency = settings.currency;
  const money = (n: number) => formatMoney(n, currency);
  const figures = paymentFigures(base, settings.taxRate, tip, settings.features.tips);
  const received = receivedAmount(typed);
  const allowed = canConfirm({ tender, busy, total: figures.total, received });

  const confirm = async () => {
    if (!allowed) return;
    settling.current = true;
    setBusy(true);
    try {
      const { outcome, printed } = await charge({ tender, figures, received, localRef, settings });
      if (outcome.kind === 'failed' || !printed) {
        toast.error(outcome.kind === 'failed' ? outcome.message : PAYMENT_FAILED);
        settling.current = false;
        return;
      }
      await printSale(printed, tender === 'cash', settings);
      navigate('/receipt');
    } catch (err) {
      toast.error(err instanceof Error && err.message ? err.message : PAYMENT_FAILED);
      settling.current = false;
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="bare-screen">
      <QuickAccessSidebar />
      <div className="payment-screen">
        <nav className="payment-links">
          <Link to="/">← Back to POS</Link>
          <span className="payment-link-group">
            <Link to={`/split-bill/${serverOrderId ?? 'current'}`}>Split Payment</Link>
            {serverOrderId !== null ? <Link to={`/payment/${serverOrderId}`}>Multi-pay</Link> : null}
          </span>
        </nav>
        <div className="payment-columns">
          <section className="payment-card" aria-label="Order">
            <h1>Payment</h1>
            <ul className="payment-lines">
              {items.map((line) => (
                <li key={line.lineId}>
                  <span>{`${line.quantity}× ${line.name}`}</span>
                  <span>{money(line.price * line.quantity)}</span>
                </li>
              ))}
            </ul>
            <dl className="payment-figures">
              <div>
                <dt>Subtotal</dt>
                <dd>{money(figures.base)}</dd>
              </div>
              <div>
                <dt>{`Tax (${Math.round(settings.taxRate * 100)}%)`}</dt>
                <dd>{money(figures.tax)}</dd>
              </div>
              {figures.tip > 0 ? (
                <div>
                  <dt>Tip</dt>
                  <dd>{money(figures.tip)}</dd>
                </div>
              ) : null}
              <div className="payment-total">
                <dt>Total</dt>
                <dd>{money(figures.total)}</dd>
              </div>
            </dl>
            {settings.features.tips ? <TipSelector base={figures.base} onChange={setTip} /> : null}
          </section>
          <section className="payment-card" aria-label="Tender">
            <div className="tender-buttons" role="group" aria-label="Payment method">
              {TENDERS.map(([key, label]) => (
                <button key={key} type="button" className={`tender${tender === key ? ' active' : ''}`} aria-pressed={tender === key} onClick={() => setTender(key)}>
                  {label}
                </button>
              ))}
            </div>
            {tender === 'card' ? <p className="muted tender-note">Present card to terminal or tap to pay.</p> : null}
            {tender === 'cash' ? (
              <div className="cash-tender">
                <label className="field">
                  Amount received
                  <input type="number" inputMode="decimal" step="0.01" placeholder={money(figures.total)} value={typed} onChange={(e) => setTyped(e.target.value)} />
                </label>
                {cashCovers(figures.total, received) ? <p className="change-line">{`Change: ${money(cashChange(received, figures.total, currency))}`}</p> : null}
                <AmountPad value={typed} onChange={setTyped} currency={currency} total={figures.total} label="Cash keypad" />
              </div>
            ) : null}
            {tender === 'qr' ? (
              <QrPay link={qrLink(checkout, localRef, figures.total, currency)} total={figures.total} currency={currency} />
            ) : null}
            <button
              type="button"
              className="button primary confirm-payment"
              disabled={!allowed}
              // The first cash sale of a till whose register is not open asks for the float first.
              onClick={() => (tender === 'cash' && settings.features.cashDrawer && !registerOpen ? setAskFloat(true) : void confirm())}
            >
              {busy ? 'Processing…' : `Confirm Payment · ${money(figures.total)}`}
            </button>
          </section>
        </div>
      </div>
      {askFloat ? (
        <FloatPrompt
          onCancel={() => setAskFloat(false)}
          onOpened={() => {
            setAskFloat(false);
            void confirm();
          }}
        />
      ) : null}
    </div>
  );
}
