import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { ConfirmDialog } from '../../layout/components/ConfirmDialog';
import { EmptyState } from '../../layout/components/EmptyState';
import { formatDateTime } from '../../layout/format';
import { formatMoney } from '../../money/money';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { useActiveCart } from '../../sale/activeCart';
import { useHeldOrders, type HeldOrder } from '../../sale/heldOrders';
import { readServerHeldOrders, releasedLines, resumedProducts, type ServerHeldOrder } from './held';
import './held-orders.css';

export const HELD_ORDERS_QUERY = ['pos', 'held-orders'] as const;
const REFRESH_MS = 15000;

function useServerHeldOrders() {
  const query = useQuery({
    queryKey: HELD_ORDERS_QUERY,
    queryFn: async () => readServerHeldOrders(await unwrap(api.getHeldOrders())),
  });
  const { refetch } = query;
  // Refreshed while the screen is shown, but only while the window has the focus.
  useEffect(() => {
    const timer = setInterval(() => {
      if (document.hasFocus()) void refetch();
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [refetch]);
  return query;
}

export function HeldOrdersScreen() {
  const navigate = useNavigate();
  const currency = useSettings((s) => s.currency);
  const local = useHeldOrders((s) => s.orders);
  const server = useServerHeldOrders();
  const serverOrders = server.data ?? [];
  const [discarding, setDiscarding] = useState<HeldOrder | null>(null);

  const release = (order: HeldOrder) => {
    const lines = releasedLines(order);
    if (!lines) {
      toast.error('This held order contains an item that cannot be restored.');
      return;
    }
    useHeldOrders.getState().release(order.id);
    const cart = useActiveCart.getState();
    cart.addLines(lines);
    cart.setTableNumber(order.tableNumber ?? null);
    toast.success(`Released ${order.label}`);
    navigate(order.tableNumber ? `/?table=${encodeURIComponent(order.tableNumber)}` : '/');
  };

  const resume = (order: ServerHeldOrder) => {
    const resumed = resumedProducts(order);
    if (!resumed) {
      toast.error('This server held order needs synced menu item data before it can be resumed.');
      return;
    }
    useActiveCart.getState().resumeBackendOrder(resumed.orderId, resumed.products);
    toast.success(`Resumed order #${order.orderNumber}`);
    navigate('/');
  };

  return (
    <ScreenFrame title="Held Orders">
      {serverOrders.length === 0 && local.length === 0 ? (
        <EmptyState title="No held orders" />
      ) : (
        <div className="held-groups">
          {serverOrders.length > 0 ? (
            <section aria-label="Server">
              <h2 className="held-group-title">Server</h2>
              <ul className="held-list">
                {serverOrders.map((order) => (
                  <li key={order.id} className="held-row">
                    <div className="held-main">
                      <strong>#{order.orderNumber}</strong>
                      <span className="muted">
                        {`${order.customerName ?? 'Guest'} · ${formatMoney(order.total, currency)} · ${formatDateTime(order.createdAt)}`}
                      </span>
                    </div>
                    <button type="button" className="button primary" onClick={() => resume(order)}>
                      Resume
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
          {local.length > 0 ? (
            <section aria-label="Local">
              <h2 className="held-group-title">Local</h2>
              <ul className="held-list">
                {local.map((order) => (
                  <li key={order.id} className="held-row">
                    <div className="held-main">
                      <strong>{order.label}</strong>
                      <span className="muted">
                        {`${order.items.length} items · ${formatDateTime(order.createdAt)}${order.tableNumber ? ` · Table ${order.tableNumber}` : ''}`}
                      </span>
                      {order.note ? <em className="held-note">{order.note}</em> : null}
                    </div>
                    <div className="held-actions">
                      <button type="button" className="button primary" onClick={() => release(order)}>
                        Release
                      </button>
                      <button type="button" className="button" onClick={() => setDiscarding(order)}>
                        Discard
                      </button>
                    </div>
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
        </div>
      )}
      <ConfirmDialog
        open={discarding !== null}
        title={`Discard ${discarding?.label ?? ''}?`}
        message="Its items are thrown away and cannot be released later."
        confirmText="Discard"
        danger
        onCancel={() => setDiscarding(null)}
        onConfirm={() => {
          if (discarding) useHeldOrders.getState().remove(discarding.id);
          setDiscarding(null);
        }}
      />
    </ScreenFrame>
  );
}
