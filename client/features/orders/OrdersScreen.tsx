import { useEffect, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import type { Approval } from '../../auth/approval';
import { useCapabilities } from '../../auth/capabilities';
import { ConfirmDialog } from '../../layout/components/ConfirmDialog';
import { EmptyState } from '../../layout/components/EmptyState';
import { PulseBar } from '../../layout/components/Loading';
import { SearchBox } from '../../layout/components/SearchBox';
import { formatDateTime } from '../../layout/format';
import { formatMoney } from '../../money/money';
import { ManagerApproval } from '../../layout/ManagerApproval';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { ID_MAPPED_EVENT, SYNCED_EVENT } from '../../offline/ids';
import { fetchOrdersPage, reopenOrder, voidOrder, type StatusFilter } from './ordersApi';
import { ORDER_STATUSES, isActive, type OrderStatus } from '../../sale/orderStatus';
import { footerText, linesSummary, type OrdersPage, type OrderSummary } from '../../sale/orders';
import './orders.css';

const FILTERS: [StatusFilter, string][] = [
  ['all', 'All'], ['pending', 'Pending'], ['preparing', 'Preparing'], ['ready', 'Ready'], ['paid', 'Paid'], ['voided', 'Voided'], ['refunded', 'Refunded'],
];

export function StatusBadge({ status }: { status: OrderStatus }) {
  const { label, colour } = ORDER_STATUSES[status];
  return <span className={`status-badge badge-${colour}`}>{label}</span>;
}

type Load = { state: 'loading' } | { state: 'failed' } | { state: 'ready'; page: OrdersPage };

const orderRef = (o: OrderSummary) => o.number ?? o.id;

function useDebounced(value: string, ms: number): string {
  const [applied, setApplied] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setApplied(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return applied;
}

export function OrdersScreen() {
  const [params] = useSearchParams();
  const reopenMode = params.get('reopen') === '1';
  const navigate = useNavigate();
  const { canVoid } = useCapabilities();
  const currency = useSettings((s) => s.currency);
  const [text, setText] = useState('');
  const search = useDebounced(text.trim(), 250);
  const [filter, setFilter] = useState<StatusFilter>('all');
  // A new search or filter starts again at page 1.
  const query = `${filter}|${search}`;
  const [paging, setPaging] = useState({ query, page: 1 });
  const page = paging.query === query ? paging.page : 1;
  const setPage = (next: number) => setPaging({ query, page: next });
  // Typed but not yet searched: a page turned now would be thrown away by the search.
  const searchPending = text.trim() !== search;
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [busy, setBusy] = useState<Set<string>>(new Set());
  // The void or reopen waiting for a confirmation, or for a manager's PIN when the cashier may not.
  const [asking, setAsking] = useState<{ order: OrderSummary; kind: 'void' | 'reopen' } | null>(null);

  // Queued writes reaching the service give local orders their real ids: read the page again.
  const [synced, setSynced] = useState(0);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const soon = () => {
      clearTimeout(timer);
      timer = setTimeout(() => setSynced((n) => n + 1), 250);
    };
    window.addEventListener(SYNCED_EVENT, soon);
    window.addEventListener(ID_MAPPED_EVENT, soon);
    return () => {
      clearTimeout(timer);
      window.removeEventListener(SYNCED_EVENT, soon);
      window.removeEventListener(ID_MAPPED_EVENT, soon);
    };
  }, []);

  const shownQuery = useRef('');
  useEffect(() => {
    let stale = false;
    const key = `${page}|${filter}|${search}`;
    // The same page read again keeps its rows on screen meanwhile.
    if (shownQuery.current !== key) setLoad({ state: 'loading' });
    shownQuery.current = key;
    fetchOrdersPage(page, filter, search).then(
      (result) => !stale && setLoad({ state: 'ready', page: result }),
      () => !stale && setLoad({ state: 'failed' }),
    );
    return () => {
      stale = true;
    };
  }, [page, filter, search, synced]);

  const setStatus = (id: string, status: OrderStatus) =>
    setLoad((l) => (l.state === 'ready' ? { ...l, page: { ...l.page, orders: l.page.orders.map((o) => (o.id === id ? { ...o, status } : o)) } } : l));

  const act = async (order: OrderSummary, run: () => Promise<unknown>, status: OrderStatus, done: string, failed: string) => {
    setBusy((b) => new Set(b).add(order.id));
    try {
      await run();
      setStatus(order.id, status);
      toast.success(`Order #${orderRef(order)} ${done}`);
    } catch {
      toast.error(failed);
    } finally {
      setBusy((b) => {
        const next = new Set(b);
        next.delete(order.id);
        return next;
      });
    }
  };

  const run = (order: OrderSummary, kind: 'void' | 'reopen', approval?: Approval) => {
    setAsking(null);
    const by = approval ? ` (approved by ${approval.manager.name})` : '';
    if (kind === 'void') void act(order, () => voidOrder(order.id, approval), 'voided', `voided${by}`, 'Failed to void order');
    else void act(order, () => reopenOrder(order.id, approval), 'pending', `reopened${by}`, 'Failed to reopen order');
  };
  const ask = (order: OrderSummary, kind: 'void' | 'reopen') => {
    if (kind === 'reopen' && canVoid) run(order, kind);
    else setAsking({ order, kind });
  };

  const orders = load.state === 'ready' ? load.page.orders : [];
  return (
    <ScreenFrame title="Orders">
      <div className="orders-screen">
        {reopenMode ? (
          <p className="override-banner" role="status">
            Manager override approved - select a paid order below to reopen it.
          </p>
        ) : null}
        <div className="orders-toolbar">
          <SearchBox value={text} onChange={setText} placeholder="Search orders..." />
          <div className="filter-chips" role="group" aria-label="Status">
            {FILTERS.map(([value, label]) => (
              <button key={value} type="button" className={`pill-button${filter === value ? ' active' : ''}`} aria-pressed={filter === value} onClick={() => setFilter(value)}>
                {label}
              </button>
            ))}
          </div>
        </div>

        <div className="orders-list">
          {load.state === 'loading' ? (
            <div className="orders-loading" aria-busy="true">
              {Array.from({ length: 8 }, (_, i) => (
                <PulseBar key={i} />
              ))}
            </div>
          ) : load.state === 'failed' ? (
            <EmptyState title="Failed to load" message="Failed to load orders" />
          ) : orders.length === 0 ? (
            <EmptyState title="No orders" />
          ) : (
            <ul className="order-rows">
              {orders.map((order) => {
                const working = busy.has(order.id);
                // Offered to everyone: without the right, a manager's PIN approves the one action.
                const voidable = !reopenMode && isActive(order.status);
                const reopenable = reopenMode && order.status === 'paid';
                return (
                  <li key={order.id}>
                    <div
                      className={`order-row${reopenMode ? '' : ' openable'}`}
                      role={reopenMode ? undefined : 'button'}
                      tabIndex={reopenMode ? undefined : 0}
                      onClick={() => !reopenMode && navigate(`/payment/${encodeURIComponent(order.id)}`)}
                      onKeyDown={(e) => {
                        if (e.key !== 'Enter' || reopenMode || e.target !== e.currentTarget) return;
                        // The row's own Enter, not the terminal's charge shortcut.
                        e.stopPropagation();
                        navigate(`/payment/${encodeURIComponent(order.id)}`);
                      }}
                    >
                      <div className="order-main">
                        <div className="order-head">
                          <strong>#{orderRef(order)}</strong>
                          <StatusBadge status={order.status} />
                          {order.tableNumber ? <span className="muted">Table {order.tableNumber}</span> : null}
                        </div>
                        <p className="muted order-lines">{linesSummary(order.items)}</p>
                      </div>
                      <div className="order-side">
                        <strong>{formatMoney(order.total + order.tip, currency)}</strong>
                        <span className="muted">{formatDateTime(order.createdAt)}</span>
                      </div>
                      <div className="order-action">
                        {voidable || reopenable ? (
                          <button
                            type="button"
                            className={`button${voidable ? ' void' : ''}`}
                            disabled={working}
                            onClick={(e) => {
                              e.stopPropagation();
                              ask(order, voidable ? 'void' : 'reopen');
                            }}
                          >
                            {working ? '...' : voidable ? 'Void' : 'Reopen'}
                          </button>
                        ) : null}
                      </div>
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </div>

        <footer className="orders-footer">
          <span className="muted">{footerText(page, orders.length, load.state === 'ready' ? load.page.totalCount : 0)}</span>
          <div className="pager">
            <button type="button" className="button" disabled={searchPending || page <= 1} onClick={() => setPage(page - 1)}>
              Prev
            </button>
            <button type="button" className="button" disabled={searchPending || !(load.state === 'ready' && load.page.hasNext)} onClick={() => setPage(page + 1)}>
              Next
            </button>
          </div>
        </footer>
      </div>
      <ConfirmDialog
        open={asking !== null && canVoid}
        title={`Void order #${asking ? orderRef(asking.order) : ''}?`}
        message="This cannot be undone."
        confirmText="Void"
        danger
        onCancel={() => setAsking(null)}
        onConfirm={() => asking && run(asking.order, asking.kind)}
      />
      {asking && !canVoid ? (
        <ManagerApproval
          title={`${asking.kind === 'void' ? 'Void' : 'Reopen'} order #${orderRef(asking.order)}`}
          onCancel={() => setAsking(null)}
          run={async (approval) => run(asking.order, asking.kind, approval)}
        />
      ) : null}
    </ScreenFrame>
  );
}
