import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSelfHostTestServer } from '../../api/testServer';
import { DEFAULT_SETTINGS, useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { INITIAL_CART, useActiveCart } from '../../sale/activeCart';
import { CartPanel } from './CartPanel';
import { useHeldOrders } from '../../sale/heldOrders';

const service = useSelfHostTestServer();

beforeEach(() => {
  useSettings.setState({ ...DEFAULT_SETTINGS });
  useActiveCart.setState({ ...INITIAL_CART });
  useActiveCart.getState().addItem({ productId: 12, name: 'Tea', unitPrice: 2, price: 2 });
  vi.spyOn(toast, 'success').mockImplementation(() => '');
  vi.spyOn(toast, 'error').mockImplementation(() => '');
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

const show = () =>
  render(
    <MemoryRouter>
      <Routes>
        <Route path="/" element={<CartPanel />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );

describe('cart panel', () => {
  it('Complete Order is one tap: "Saving…" and off while it runs, then the orders list', async () => {
    service().reply('/pos/orders', { body: { id: 5 } });
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Complete Order' }));
    const busy = screen.getByRole('button', { name: 'Saving…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    expect(await screen.findByTestId('where')).toHaveProperty('textContent', '/orders');
    expect(service().seen.filter((r) => r.path === '/pos/orders')).toHaveLength(1);
  });

  it('a failed save stays on the sale with the button back', async () => {
    service().reply('/pos/orders', { status: 503, body: {} });
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Complete Order' }));
    await screen.findByRole('button', { name: 'Complete Order' });
    expect(toast.error).toHaveBeenCalledWith('Failed to complete order');
    expect(screen.queryByTestId('where')).toBeNull();
  });

  it('Hold asks for a name, then empties the cart', () => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Hold' }));
    const dialog = screen.getByRole('dialog', { name: 'Hold order' });
    fireEvent.change(within(dialog).getByLabelText('Name (optional)'), { target: { value: 'Ana' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Hold' }));
    expect(screen.getByText('No items added yet')).toBeTruthy();
    expect(useHeldOrders.getState().orders[0]?.label).toBe('Ana');
  });
});
