import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSelfHostTestServer } from '../../api/testServer';
import { useEmployeeSession } from '../../auth/employeeSession';
import { readEmployee } from '../../auth/records';
import { DEFAULT_SETTINGS, useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { SYNCED_EVENT } from '../../offline/ids';
import { OrdersScreen } from './OrdersScreen';

const SLOW = { timeout: 10000 };
const service = useSelfHostTestServer();
const orders = (n: number, extra: Record<string, unknown> = {}) =>
  Array.from({ length: n }, (_, i) => ({ id: i + 1, number: `${1000 + i + 1}`, status: 'pending', total: 10, items: [], ...extra }));

beforeEach(() => {
  useSettings.setState({ ...DEFAULT_SETTINGS });
  useEmployeeSession.setState({ employee: readEmployee({ userId: 5, name: 'Ana', role: 'manager', canVoid: true }), isActive: true });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Where() {
  const { pathname } = useLocation();
  return <p data-testid="where">{pathname}</p>;
}

const show = (path = '/orders') =>
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/orders" element={<OrdersScreen />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );

const listQueries = () => service().seen.filter((r) => r.path === '/pos/orders').map((r) => r.query);
const row = (ref: string) => screen.getByText(`#${ref}`).closest('.order-row') as HTMLElement;

describe('orders screen', { timeout: 20000 }, () => {
  it('pages, filters and searches, back to page 1 on each change', async () => {
    service().reply('/pos/orders', { body: { orders: orders(3), total: 60 } });
    show();
    await screen.findByText('Page 1 · 1-3 of 60', {}, SLOW);
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('Page 2 · 26-28 of 60', {}, SLOW);
    fireEvent.click(screen.getByRole('button', { name: 'Paid' }));
    await screen.findByText('Page 1 · 1-3 of 60', {}, SLOW);
    fireEvent.change(screen.getByPlaceholderText('Search orders...'), { target: { value: ' 104 ' } });
    await vi.waitFor(() => expect(listQueries()).toHaveLength(4), SLOW);
    expect(listQueries()).toEqual([
      { page: '1', page_size: '25' },
      { page: '2', page_size: '25' },
      { page: '1', page_size: '25', status: 'paid' },
      { page: '1', page_size: '25', status: 'paid', search: '104' },
    ]);
  });

  it('25 rows without a total leave Next off; a row shows its lines and opens its payment', async () => {
    const list = orders(25);
    list[0] = { ...list[0]!, status: 'on_hold', tableNumber: '4', items: ['A', 'B', 'C', 'D', 'E'].map((name) => ({ name, quantity: 1 })) } as never;
    // A card sale of 15.74 with a 1.92 tip: the row shows what was charged.
    list[1] = { ...list[1]!, status: 'paid', total: 13.82, tip: 1.92 } as never;
    service().reply('/pos/orders', { body: list });
    show();
    await screen.findByText('Page 1 · 1-25 of 25', {}, SLOW);
    expect((screen.getByRole('button', { name: 'Next' }) as HTMLButtonElement).disabled).toBe(true);
    const first = row('1001');
    expect(within(first).getByText('Pending')).toBeTruthy();
    expect(within(first).getByText('Table 4')).toBeTruthy();
    expect(within(first).getByText('1x A, 1x B, 1x C, +2 more')).toBeTruthy();
    expect(within(row('1002')).getByText('$15.74')).toBeTruthy();
    fireEvent.click(first);
    expect(screen.getByTestId('where').textContent).toBe('/payment/1');
  });

  it('voids after confirmation and changes the row in place; paid orders offer no void', async () => {
    const success = vi.spyOn(toast, 'success').mockImplementation(() => '');
    service().reply('/pos/orders', { body: [...orders(1), { id: 2, number: '1002', status: 'paid', total: 5 }] });
    show();
    await screen.findByText('#1001', {}, SLOW);
    expect(within(row('1002')).queryByRole('button', { name: 'Void' })).toBeNull();
    const voidButton = within(row('1001')).getByRole('button', { name: 'Void' });
    fireEvent.click(voidButton);
    const ask = () => screen.getByRole('alertdialog', { name: 'Void order #1001?' });
    expect(within(ask()).getByText('This cannot be undone.')).toBeTruthy();
    fireEvent.click(within(ask()).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.click(voidButton);
    fireEvent.click(within(ask()).getByRole('button', { name: 'Void' }));
    await vi.waitFor(() => expect(success).toHaveBeenCalledWith('Order #1001 voided'), SLOW);
    expect(within(row('1001')).getByText('Voided')).toBeTruthy();
    const voids = service().seen.filter((r) => r.path === '/pos/orders/1/void');
    expect(voids.map((r) => r.body)).toEqual([{ reason: 'Manager void' }]);
    expect(listQueries()).toHaveLength(1);
  });

  it('a failed void keeps the row; an employee who may not void is asked for a manager\'s PIN instead', async () => {
    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    service().reply('/pos/orders', { body: orders(1) });
    service().reply('/pos/orders/1/void', { status: 500, body: {} });
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Void' }, SLOW));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Void' }));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to void order'), SLOW);
    expect(within(row('1001')).getByText('Pending')).toBeTruthy();
    cleanup();
    useEmployeeSession.setState({ employee: readEmployee({ userId: 6, name: 'Bo', role: 'cashier' }) });
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Void' }, SLOW));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    const approval = screen.getByRole('dialog', { name: 'Manager approval' });
    expect(within(approval).getByRole('heading', { name: 'Void order #1001' })).toBeTruthy();
    expect(within(approval).getByText("A manager's PIN approves this one action; Bo stays signed in.")).toBeTruthy();
    fireEvent.click(within(approval).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(service().seen.filter((r) => r.path === '/pos/orders/1/void')).toHaveLength(1);
  });

  it('reopen mode: the banner, Reopen only on paid rows, rows stay put', async () => {
    const success = vi.spyOn(toast, 'success').mockImplementation(() => '');
    service().reply('/pos/orders', { body: [...orders(1), { id: 2, number: '1002', status: 'paid', total: 5 }] });
    show('/orders?reopen=1');
    await screen.findByText('Manager override approved - select a paid order below to reopen it.', {}, SLOW);
    await screen.findByText('#1001', {}, SLOW);
    expect(within(row('1001')).queryByRole('button')).toBeNull();
    fireEvent.click(row('1001'));
    expect(screen.queryByTestId('where')).toBeNull();
    fireEvent.click(within(row('1002')).getByRole('button', { name: 'Reopen' }));
    await vi.waitFor(() => expect(success).toHaveBeenCalledWith('Order #1002 reopened'), SLOW);
    expect(within(row('1002')).getByText('Pending')).toBeTruthy();
    expect(service().seen.find((r) => r.path === '/pos/orders/2/status')).toMatchObject({ method: 'PUT', body: { status: 'pending' } });
  });

  it('counts the orders waiting on this till, and reads the page again once they reach the service', async () => {
    const local = { id: 1765800000123, number: 'LOCAL-000123', status: 'pending', total: 4, items: [], offline: true, pendingSync: true };
    service().reply('/pos/orders', { body: { orders: [local, ...orders(3)], total: 60 } });
    show();
    await screen.findByText('Page 1 · 1-4 of 61', {}, SLOW);
    expect(screen.getByText('#LOCAL-000123')).toBeTruthy();
    service().reply('/pos/orders', { body: { orders: [{ id: 61, number: '1061', status: 'pending', total: 4, items: [] }, ...orders(3)], total: 61 } });
    window.dispatchEvent(new CustomEvent(SYNCED_EVENT, { detail: { count: 1 } }));
    await screen.findByText('#1061', {}, SLOW);
    expect(screen.queryByText('#LOCAL-000123')).toBeNull();
    expect(screen.getByText('Page 1 · 1-4 of 61')).toBeTruthy();
    expect(listQueries()).toHaveLength(2);
  });

  it('a failed list shows the failure in the list area', async () => {
    service().reply('/pos/orders', { status: 500, body: {} });
    show();
    await screen.findByText('Failed to load orders', {}, SLOW);
    expect(screen.getByText('Failed to load')).toBeTruthy();
  });
});
