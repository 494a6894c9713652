import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSelfHostTestServer } from '../../api/testServer';
import { DEFAULT_SETTINGS, useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { INITIAL_CART, useActiveCart } from '../../sale/activeCart';
import { useHeldOrders } from '../../sale/heldOrders';
import { HELD_ORDERS_QUERY, HeldOrdersScreen } from './HeldOrdersScreen';

const SLOW = { timeout: 10000 };
const service = useSelfHostTestServer();
const cart = () => useActiveCart.getState();

beforeEach(() => {
  useSettings.setState({ ...DEFAULT_SETTINGS });
  useActiveCart.setState({ ...INITIAL_CART });
  useHeldOrders.setState({ orders: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Where() {
  const { pathname, search } = useLocation();
  return <p data-testid="where">{pathname + search}</p>;
}

function show() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={['/held-orders']}>
        <Routes>
          <Route path="/held-orders" element={<HeldOrdersScreen />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return client;
}

describe('held orders screen', { timeout: 20000 }, () => {
  it('with nothing held anywhere says so', async () => {
    service().reply('/pos/orders/held', { body: [] });
    show();
    await screen.findByText('No held orders', {}, SLOW);
  });

  it('releases into the cart it merges with, bound to its table', async () => {
    const success = vi.spyOn(toast, 'success').mockImplementation(() => '');
    service().reply('/pos/orders/held', { status: 500, body: {} });
    cart().addItem({ productId: 12, name: 'Tea', unitPrice: 2, price: 2 });
    useHeldOrders.getState().hold('Table 4', [{ id: '12::', name: 'Tea', price: 2, quantity: 2, notes: 'hot' }], '4', 'by the window');
    useHeldOrders.getState().hold('Cart 10:00', [{ id: 'abc', name: 'Odd', price: 1, quantity: 1 }]);
    show();
    const local = await screen.findByRole('region', { name: 'Local' }, SLOW);
    expect(screen.queryByRole('region', { name: 'Server' })).toBeNull();
    const [odd, table] = within(local).getAllByRole('listitem');
    expect(within(table!).getByText(/^1 items · .* · Table 4$/)).toBeTruthy();
    expect(within(table!).getByText('by the window').tagName).toBe('EM');

    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    fireEvent.click(within(odd!).getByRole('button', { name: 'Release' }));
    expect(error).toHaveBeenCalledWith('This held order contains an item that cannot be restored.');
    expect(useHeldOrders.getState().orders).toHaveLength(2);

    fireEvent.click(within(table!).getByRole('button', { name: 'Release' }));
    expect(success).toHaveBeenCalledWith('Released Table 4');
    expect(screen.getByTestId('where').textContent).toBe('/?table=4');
    expect(cart().items.map((l) => [l.lineId, l.quantity, l.notes])).toEqual([['12::', 3, 'hot']]);
    expect(cart().tableNumber).toBe('4');
    expect(useHeldOrders.getState().orders.map((o) => o.label)).toEqual(['Cart 10:00']);
  });

  it('discards only once confirmed', async () => {
    service().reply('/pos/orders/held', { body: [] });
    useHeldOrders.getState().hold('Cart 10:00', [{ id: '1', name: 'A', price: 1, quantity: 1 }]);
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Discard' }, SLOW));
    const ask = screen.getByRole('alertdialog', { name: 'Discard Cart 10:00?' });
    fireEvent.click(within(ask).getByRole('button', { name: 'Cancel' }));
    expect(useHeldOrders.getState().orders).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Discard' }));
    expect(useHeldOrders.getState().orders).toEqual([]);
    await screen.findByText('No held orders');
  });

  it('resumes a server held order into the cart, bound to the backend order', async () => {
    const success = vi.spyOn(toast, 'success').mockImplementation(() => '');
    service().reply('/pos/orders/held', { body: { orders: [
      { id: 40, order_number: 'H-40', total: 3, created_at: '2026-12-15T08:00:00Z', items: [{ product_id: 9, qty: 2, unit_price: 1.5, name: 'Tea' }] },
      { id: 41, order_number: 'H-41', total: 3, customer_name: 'Ana', created_at: '2026-12-15T08:00:00Z', items: [{ name: 'Mystery' }] },
    ] } });
    show();
    const server = await screen.findByRole('region', { name: 'Server' }, SLOW);
    const [first, second] = within(server).getAllByRole('listitem');
    expect(within(first!).getByText(/^Guest · \$3\.00 · /)).toBeTruthy();
    expect(within(second!).getByText(/^Ana · /)).toBeTruthy();

    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    fireEvent.click(within(second!).getByRole('button', { name: 'Resume' }));
    expect(error).toHaveBeenCalledWith('This server held order needs synced menu item data before it can be resumed.');
    expect(cart().serverOrderId).toBeNull();

    fireEvent.click(within(first!).getByRole('button', { name: 'Resume' }));
    expect(success).toHaveBeenCalledWith('Resumed order #H-40');
    expect(screen.getByTestId('where').textContent).toBe('/');
    expect(cart()).toMatchObject({ serverOrderId: 40, resumedLines: { '9::': 2 } });
    expect(cart().items.map((l) => [l.productId, l.quantity, l.unitPrice])).toEqual([[9, 2, 1.5]]);
  });

  it('asks the service again every 15 s while the window has the focus', async () => {
    service().reply('/pos/orders/held', { body: [] });
    // The screen's 15 s timer is taken by hand; a fake clock would also stop the polling the waits rely on.
    const every15s: (() => void)[] = [];
    const realSetInterval = window.setInterval.bind(window);
    vi.spyOn(window, 'setInterval').mockImplementation(((fn: () => void, ms?: number) => {
      if (ms !== 15000) return realSetInterval(fn, ms);
      every15s.push(fn);
      return 0;
    }) as typeof window.setInterval);
    const tick = () => every15s.forEach((fn) => fn());
    const focus = vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    const client = show();
    await screen.findByText('No held orders', {}, SLOW);
    const asks = () => service().seen.filter((r) => r.path === '/pos/orders/held').length;
    // Until the first answer is in, a refresh joins that request instead of asking again.
    await vi.waitFor(() => expect(client.getQueryState(HELD_ORDERS_QUERY)?.status).toBe('success'), SLOW);
    expect(asks()).toBe(1);
    expect(every15s).toHaveLength(1);
    tick();
    await vi.waitFor(() => expect(asks()).toBe(2), SLOW);
    focus.mockReturnValue(false);
    tick();
    tick();
    await new Promise((r) => setTimeout(r, 100));
    expect(asks()).toBe(2);
  });
});
