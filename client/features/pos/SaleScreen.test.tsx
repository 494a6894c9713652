import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSelfHostTestServer } from '../../api/testServer';
import { DEFAULT_SETTINGS, useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { INITIAL_CART, useActiveCart } from '../../sale/activeCart';
import { SaleScreen } from './SaleScreen';

const SLOW = { timeout: 5000 };

const service = useSelfHostTestServer();
beforeEach(() => {
  useSettings.setState({ ...DEFAULT_SETTINGS });
  useActiveCart.setState({ ...INITIAL_CART });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function show() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <SaleScreen />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

describe('sale screen', () => {
  it('a tile whose id is not a whole number is refused with the notice; a numeric one is added', async () => {
    const error = vi.spyOn(toast, 'error');
    service().reply('/pos/menu-items', { body: { items: [{ id: '12abc', name: 'Bad' }, { id: '12', name: 'Good', price: 2 }] } });
    show();
    fireEvent.click(await screen.findByRole('button', { name: /Bad/ }, SLOW));
    expect(error).toHaveBeenCalledWith('Select a valid menu item before adding it.');
    expect(useActiveCart.getState().items).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: /Good/ }));
    expect(useActiveCart.getState().items.map((l) => [l.lineId, l.quantity])).toEqual([['12::', 1]]);
  });

  it.each([
    ['retail', 'No products found'],
    ['restaurant', 'No items found'],
  ] as const)('a menu that fails to load shows the empty text (%s)', async (profile, text) => {
    useSettings.getState().setBusinessProfile(profile);
    service().reply('/pos/menu-items', { body: { items: [{ id: 1, name: 5 }] } });
    show();
    await screen.findByText(text, {}, SLOW);
  });

  it('puts only a window of a long menu into the document', async () => {
    const items = Array.from({ length: 1000 }, (_, i) => ({ id: i + 1, name: `Item ${i + 1}` }));
    service().reply('/pos/menu-items', { body: { items } });
    show();
    await screen.findByText('Item 1', {}, SLOW);
    const tiles = document.querySelectorAll('.product-tile').length;
    expect(tiles).toBeGreaterThan(0);
    expect(tiles).toBeLessThan(50);
  });
});
