import { useEffect, useState } from 'react';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { randomId } from '../../api/values';
import { formatMoney, minorText, roundMinor } from '../../money/money';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { readOrder, singleOrder, type OrderSummary } from '../../sale/orders';
import { wholePositive } from '../../sale/orderRequest';
import { numberOf } from '../../offline/ids';
import { addAmount, multiPayProblem, paidSum, remainingOf, type TenderLine, type TenderMethod } from './figures';
import { PAYMENT_FAILED } from './charge';
import { chargeBody, finishSale, type PaidSale } from './settle';
import { TipSelector } from './TipSelector';
import './payment.css';

const METHODS: [TenderMethod, string][] = [
  ['cash', 'Cash'],
  ['card', 'Card'],
  ['gift_card', 'Gift Card'],
  ['other', 'Other'],
];
const LABEL = Object.fromEntries(METHODS) as Record<TenderMethod, string>;

export function MultiPayScreen() {
  const { orderId: routeId = '' } = useParams();
  const navigate = useNavigate();
  // A ticket of a split bill: where the other tickets are.
  const back = useSearchParams()[0].get('back');
  const settings = useSettings();
  const money = (n: number) => formatMoney(n, settings.currency);
  const orderId = wholePositive(routeId);
  const [order, setOrder] = useState<OrderSummary | null>(null);
  const [loading, setLoading] = useState(orderId !== null);
  const [tip, setTip] = useState(0);
  const [method, setMethod] = useState<TenderMethod>('cash');
  const [typed, setTyped] = useState('');
  const [lines, setLines] = useState<TenderLine[]>([]);
  const [busy, setBusy] = useState(false);
  // One key per tap of Finalize, kept while its tender lines stand, so a retry repeats it.
  const [chargeKey, setChargeKey] = useState(() => randomId('multipay-'));

  useEffect(() => {
    if (orderId === null) return undefined;
    let live = true;
    unwrap(api.getOrder(orderId))
      .then((answer) => live && setOrder(readOrder(singleOrder(answer))))
      .catch(() => live && toast.error('Could not load the order to charge'))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [orderId]);

  const tipsOn = settings.features.tips;
  const total = (order?.total ?? 0) + (tipsOn ? tip : 0);
  const paid = paidSum(lines);
  const remaining = remainingOf(total, lines);
  const covered = remaining <= 0.001;
  const change = lines.reduce((s, l) => s + (l.tendered !== undefined ? l.tendered - l.amount : 0), 0);

  const add = () => {
    const amount = addAmount(typed, remaining);
    if (amount === null) return;
    const line: TenderLine = { id: randomId('p_', 6), method, amount, createdAt: new Date().toISOString() };
    // Cash beyond what remains is handed back as change.
    const handed = Number(typed);
    if (method === 'cash' && typed.trim() !== '' && handed > amount) line.tendered = handed;
    setLines([...lines, line]);
    setTyped('');
    setChargeKey(randomId('multipay-'));
  };

  const finalize = async () => {
    if (!covered) {
      toast.error('Remaining balance not covered');
      return;
    }
    const problem = multiPayProblem(orderId, lines);
    if (problem) {
      toast.error(problem);
      return;
    }
    setBusy(true);
    try {
      const r = (n: number) => roundMinor(n, settings.currency);
      const tenders = lines.filter((l) => Number.isFinite(l.amount) && l.amount > 0).map((l) => ({ method: l.method, amount: r(l.amount) }));
      const cashTendered = lines.reduce((s, l) => s + (l.method === 'cash' ? (l.tendered ?? l.amount) : 0), 0);
      const tipPaid = tipsOn ? r(tip) : 0;
      const answer = await unwrap(api.chargeOrder(orderId!, { ...chargeBody(tenders, tipPaid, cashTendered, settings.currency) }, chargeKey));
      const sale: PaidSale = {
        localRef: `order-${orderId}-${Date.now().toString(36)}`,
        orderNumber: numberOf(answer).number ?? order!.number ?? String(orderId),
        serverOrderId: orderId!,
        items: order!.items.map((l) => ({ name: l.name, quantity: l.quantity, unitPrice: l.price, total: r(l.price * l.quantity), modifiers: [], ...(l.notes ? { notes: l.notes } : {}) })),
        subtotal: order!.subtotal,
        discount: order!.discount,
        tax: order!.tax,
        tip: tipPaid,
        total: r(order!.total + tipPaid),
        tenders,
        cashTendered: r(cashTendered),
      };
      toast.success('Payment complete');
      await finishSale(sale, settings);
      navigate('/receipt', back?.startsWith('/split-bill/') ? { state: { back } } : undefined);
    } catch (err) {
      toast.error(err instanceof Error && err.message ? err.message : PAYMENT_FAILED);
    } finally {
      setBusy(false);
    }
  };

  return (
    <ScreenFrame title="Payment" subtitle={`Order #${order?.number ?? routeId}`}>
      {loading ? (
        <div className="centred-notice" aria-busy="true">
          <span className="spinner" aria-label="Loading" />
        </div>
      ) : !order ? (
        <div className="centred-notice">
          <p>Couldn&apos;t load this order. Go back and reopen it from the order list.</p>
        </div>
      ) : (
        <div className="payment-columns">
          <section className="payment-card" aria-label="Items purchased">
            {order.items.length > 1 && !back ? (
              <nav className="payment-links">
                <span />
                <Link to={`/split-bill/${order.id}`}>Split Payment</Link>
              </nav>
            ) : null}
            <div className="payment-row">
              <h2>Items purchased</h2>
              <span className="muted">{`${order.items.length} ${order.items.length === 1 ? 'line' : 'lines'} · #${order.number ?? order.id}`}</span>
            </div>
            {order.items.length === 0 ? (
              <p className="muted">No items were returned for this order.</p>
            ) : (
              <ul className="payment-lines">
                {order.items.map((line, i) => (
                  <li key={`${line.id}-${i}`}>
                    <span>
                      {`${line.quantity}x ${line.name}`}
                      <br />
                      <small className="muted">{`${money(line.price)} each${line.sku ? ` · ${line.sku}` : ''}`}</small>
                      {line.notes ? (
                        <>
                          <br />
                          <small className="muted">{`Note: ${line.notes}`}</small>
                        </>
                      ) : null}
                    </span>
                    <span>{money(line.total ?? line.price * line.quantity)}</span>
                  </li>
                ))}
              </ul>
            )}
            <dl className="payment-figures">
              <div>
                <dt>Subtotal</dt>
                <dd>{money(order.subtotal)}</dd>
              </div>
              <div>
                <dt>Tax</dt>
                <dd>{money(order.tax)}</dd>
              </div>
              {tipsOn ? (
                <div>
                  <dt>Tip</dt>
                  <dd>{money(tip)}</dd>
                </div>
              ) : null}
              <div className="payment-total">
                <dt>Total</dt>
                <dd>{money(total)}</dd>
              </div>
              <div>
                <dt>Paid</dt>
                <dd>{money(paid)}</dd>
              </div>
              <div>
                <dt>Remaining</dt>
                <dd aria-label="Remaining">{money(remaining)}</dd>
              </div>
            </dl>
            {tipsOn ? <TipSelector base={order.subtotal + order.tax} onChange={setTip} /> : null}
          </section>
          <section className="payment-card" aria-label="Tenders">
            <div className="tender-buttons" role="group" aria-label="Payment method">
              {METHODS.map(([key, label]) => (
                <button key={key} type="button" className={`tender${method === key ? ' active' : ''}`} aria-pressed={method === key} onClick={() => setMethod(key)}>
                  {label}
                </button>
              ))}
            </div>
            <div className="amount-row">
              <input type="number" step="0.01" aria-label="Amount" placeholder={minorText(remaining, settings.currency)} value={typed} onChange={(e) => setTyped(e.target.value)} />
              <button type="button" className="button" onClick={add}>
                Add Payment
              </button>
            </div>
            <ul className="tender-lines" aria-label="Payments">
              {lines.map((l) => (
                <li key={l.id}>
                  <span>{LABEL[l.method]}</span>
                  <span>{l.tendered !== undefined ? `${money(l.amount)} · tendered ${money(l.tendered)}` : money(l.amount)}</span>
                  <button
                    type="button"
                    className="button"
                    onClick={() => {
                      setLines(lines.filter((x) => x.id !== l.id));
                      setChargeKey(randomId('multipay-'));
                    }}
                  >
                    Remove
                  </button>
                </li>
              ))}
            </ul>
            {change > 0 ? <p className="change-line">{`Change: ${money(change)}`}</p> : null}
            <button type="button" className="button primary confirm-payment" disabled={!covered || busy} onClick={() => void finalize()}>
              {busy ? 'Processing…' : `Finalize ${money(total)}`}
            </button>
          </section>
        </div>
      )}
    </ScreenFrame>
  );
}
