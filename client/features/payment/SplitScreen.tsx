import { useEffect, useState } from 'react';
import { useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { randomId } from '../../api/values';
import { useTerminalContext } from '../../auth/terminalContext';
import { formatMoney, minorText, splitParts } from '../../money/money';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { orderList, readOrder, singleOrder, type OrderSummary } from '../../sale/orders';
import { buildOrderRequest, wholePositive } from '../../sale/orderRequest';
import { renewCart } from '../../sale/saleActions';
import { useActiveCart } from '../../sale/activeCart';
import { paymentFigures } from './figures';
import { cartEntries, seatPlan, shareOf, ticketsText, type SplitEntry } from './split';
import './payment.css';

type Mode = 'seat' | 'amount' | 'items';

interface Line extends SplitEntry {
  name: string;
  quantity: number;
  /** The line's part of the bill, for the shares of the total. */
  weight: number;
}

const SPLIT_FAILED = 'Failed to split order';

function loadOrder(id: number): Promise<OrderSummary | null> {
  return unwrap(api.getOrder(id)).then((answer) => readOrder(singleOrder(answer)));
}

const lineIds = (order: OrderSummary) => order.items.map((l) => wholePositive(l.id));

/** The cart's sale as a backend order, so it can be split; the cart stays bound to it until the split is made. */
async function cartOrder(): Promise<{ id: number; pending: boolean }> {
  const cart = useActiveCart.getState();
  const settings = useSettings.getState();
  const request = buildOrderRequest(cart, {
    locationId: useTerminalContext.getState().locationId,
    tablesOn: settings.features.tables,
    guarded: true,
    taxRate: settings.taxRate,
  });
  const answer = await unwrap(api.createOrder({ ...request }, `order-${cart.saleRef()}`));
  const order = readOrder(singleOrder(answer));
  const id = wholePositive(order?.id);
  if (!order || id === null) throw new Error('The service did not return the order.');
  if ((answer as { pendingSync?: unknown }).pendingSync === true) return { id, pending: true };
  // The service's lines come back in the cart's order.
  const ids = lineIds(order);
  useActiveCart.setState((s) => ({
    serverOrderId: id,
    resumedLines: Object.fromEntries(s.items.map((l) => [l.lineId, l.quantity])),
    items: s.items.map((l, i) => (ids[i] ? { ...l, orderItemIds: [ids[i]!] } : l)),
  }));
  return { id, pending: false };
}

export function SplitScreen() {
  const tickets = (useSearchParams()[0].get('tickets') ?? '')
    .split(',')
    .map((t) => wholePositive(t))
    .filter((n): n is number => n !== null);
  return tickets.length > 0 ? <SplitTickets ids={tickets} /> : <SplitPlanner />;
}

function SplitPlanner() {
  const { orderId: routeId = 'current' } = useParams();
  const navigate = useNavigate();
  const cartItems = useActiveCart((s) => s.items);
  const cartBase = useActiveCart((s) => s.figures().total);
  const serverOrderId = useActiveCart((s) => s.serverOrderId);
  const { currency, taxRate } = useSettings();
  const money = (n: number) => formatMoney(n, currency);
  const routeOrder = wholePositive(routeId);
  const bound = wholePositive(serverOrderId);
  // The bill on the sale screen, or an order picked from the orders list.
  const fromCart = routeId === 'current' || (routeOrder !== null && routeOrder === bound);
  const orderId = fromCart ? bound : routeOrder;
  const [order, setOrder] = useState<OrderSummary | null>(null);
  const [mode, setMode] = useState<Mode>('seat');
  const [parts, setParts] = useState(2);
  const [seatOf, setSeatOf] = useState<Record<string, number>>({});
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (orderId === null) return undefined;
    let live = true;
    loadOrder(orderId)
      .then((o) => live && setOrder(o))
      .catch(() => live && !fromCart && toast.error('Could not load the order to split'));
    return () => {
      live = false;
    };
  }, [orderId, fromCart]);

  const lines: Line[] = fromCart
    ? cartItems.map((l) => ({ key: l.lineId, ids: l.orderItemIds ?? [], name: l.name, quantity: l.quantity, weight: l.price * l.quantity }))
    : (order?.items ?? []).map((l, i) => ({
        key: l.id || String(i),
        ids: [wholePositive(l.id)].filter((n): n is number => n !== null),
        name: l.name,
        quantity: l.quantity,
        weight: l.total ?? l.price * l.quantity,
      }));
  // Shares carry the tax: the cart's as the payment screen works it out, an order's as the service priced it.
  const total = fromCart ? paymentFigures(cartBase, taxRate, 0, false).total : (order?.total ?? 0);
  const allWeight = lines.reduce((s, l) => s + l.weight, 0);
  const seatShare = (seat: number) => shareOf(total, lines.filter((l) => (seatOf[l.key] ?? 1) === seat).reduce((s, l) => s + l.weight, 0), allWeight);
  const [amounts, setAmounts] = useState<string[] | null>(null);
  const shown = amounts ?? splitParts(total, parts, currency).map((a) => minorText(a, currency));

  const changeParts = (n: number) => {
    const next = Math.max(2, n);
    setParts(next);
    setAmounts(null);
  };

  /** The order being split, made from the cart when it has none yet; null when it waits for the service. */
  const theOrder = async (): Promise<number | null> => {
    if (!fromCart) return routeOrder;
    if (bound !== null) return bound;
    const made = await cartOrder();
    if (!made.pending) return made.id;
    renewCart();
    toast.warning('Order saved to Orders. Split it there once it reaches the service.');
    navigate('/orders');
    return null;
  };

  const confirm = async () => {
    if (lines.length === 0) return;
    if (fromCart && bound === null && mode === 'seat') {
      // Checked before the order is made, so a plan that cannot work sends nothing.
      const dry = seatPlan(lines.map((l, i) => ({ key: l.key, ids: [i + 1] })), seatOf, parts);
      if (!dry.ok) {
        toast.error(dry.message);
        return;
      }
    }
    setBusy(true);
    try {
      const id = await theOrder();
      if (id === null) return;
      if (mode !== 'seat') {
        // Shares of one bill are several tenders on one order.
        if (fromCart) renewCart();
        navigate(`/payment/${id}`);
        return;
      }
      const entries = fromCart ? cartEntries(useActiveCart.getState().items) : lines;
      const plan = seatPlan(entries, seatOf, parts);
      if (!plan.ok) {
        toast.error(plan.message);
        return;
      }
      const answer = await unwrap(api.splitOrder(id, { parts: plan.parts, splits: plan.splits }, randomId(`split-${id}-`)));
      const made = orderList(answer)
        .map((o) => wholePositive(readOrder(o)?.id))
        .filter((n): n is number => n !== null);
      if (made.length < 2) throw new Error('The service did not split the order.');
      if (fromCart) renewCart();
      toast.success(ticketsText(made.length, false));
      navigate(`/split-bill/${id}?tickets=${made.join(',')}`, { replace: true });
    } catch {
      toast.error(SPLIT_FAILED);
    } finally {
      setBusy(false);
    }
  };

  const subtitle = order ? `Order #${order.number ?? order.id}` : 'Current sale';
  return (
    <ScreenFrame title="Split Payment" subtitle={subtitle}>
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
          <span className="muted">{`Even split: ${money(total / parts)}`}</span>
        </div>
        {mode === 'seat' ? (
          <>
            <ul className="payment-lines">
              {lines.map((line) => (
                <li key={line.key} className="split-line">
                  <span>{`${line.quantity}× ${line.name}`}</span>
                  <span>{money(shareOf(total, line.weight, allWeight))}</span>
                  <select aria-label={`Seat for ${line.name}`} value={seatOf[line.key] ?? 1} onChange={(e) => setSeatOf({ ...seatOf, [line.key]: Number(e.target.value) })}>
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
                  <strong>{money(seatShare(i + 1))}</strong>
                </div>
              ))}
            </div>
          </>
        ) : null}
        {mode === 'amount' ? (
          <div className="split-amounts">
            {shown.map((a, i) => (
              <label key={i} className="field">
                {`Split ${i + 1}`}
                <input type="number" step="0.01" value={a} onChange={(e) => setAmounts(shown.map((x, j) => (j === i ? e.target.value : x)))} />
              </label>
            ))}
            <p className="muted">{`Sum: ${money(shown.reduce((s, a) => s + (Number(a) || 0), 0))} / ${money(total)}`}</p>
          </div>
        ) : null}
        {mode === 'items' ? <p className="muted">Tap items in the Terminal to assign to a split; switch to &quot;By seat&quot; for full assignment.</p> : null}
        <button type="button" className="button primary" disabled={busy || lines.length === 0} onClick={() => void confirm()}>
          {busy ? 'Splitting…' : 'Confirm Split'}
        </button>
      </div>
    </ScreenFrame>
  );
}

/** The tickets a split made, each paid on its own. */
function SplitTickets({ ids }: { ids: number[] }) {
  const navigate = useNavigate();
  const here = useLocation();
  const currency = useSettings((s) => s.currency);
  const money = (n: number) => formatMoney(n, currency);
  const [orders, setOrders] = useState<(OrderSummary | null)[] | null>(null);
  const key = ids.join(',');

  useEffect(() => {
    let live = true;
    Promise.all(key.split(',').map((id) => loadOrder(Number(id)).catch(() => null))).then((all) => live && setOrders(all));
    return () => {
      live = false;
    };
  }, [key]);

  const first = orders?.[0];
  const allPaid = orders !== null && orders.every((o) => o?.status === 'paid');
  return (
    <ScreenFrame title="Split Payment" subtitle={first ? `Order #${first.number ?? first.id}` : 'Split bill'}>
      <div className="payment-card split-card">
        {orders === null ? (
          <div className="centred-notice" aria-busy="true">
            <span className="spinner" aria-label="Loading" />
          </div>
        ) : (
          <ul className="split-tickets" aria-label="Tickets">
            {orders.map((o, i) => (
              <li key={ids[i]} className="split-ticket">
                <div>
                  <strong>{`Ticket ${i + 1}`}</strong>
                  <span className="muted">{o ? ` · #${o.number ?? o.id}` : ''}</span>
                  <br />
                  <small className="muted">{o ? o.items.map((l) => `${l.quantity}x ${l.name}`).join(', ') : 'Could not load this ticket'}</small>
                </div>
                <strong>{o ? money(o.total + o.tip) : ''}</strong>
                {o?.status === 'paid' ? (
                  <span className="badge">Paid</span>
                ) : (
                  <button type="button" className="button primary" disabled={!o} onClick={() => navigate(`/payment/${ids[i]}?back=${encodeURIComponent(here.pathname + here.search)}`)}>
                    {`Pay ticket ${i + 1}`}
                  </button>
                )}
              </li>
            ))}
          </ul>
        )}
        {allPaid ? (
          <>
            <p className="change-line">All tickets paid</p>
            <button type="button" className="button primary" onClick={() => navigate('/')}>
              New Order
            </button>
          </>
        ) : null}
      </div>
    </ScreenFrame>
  );
}
