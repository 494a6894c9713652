import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useServerConfig } from '../api/serverConfig';
import { startTestServer, type TestServer } from '../api/testServer';
import { startTranslations } from '../layout/i18n';
import { useTheme } from '../layout/theme';
import { browser } from '../api/browser';
import { ErrorBoundary, reloadProbe } from './ErrorBoundary';
import { Gate } from './Gate';
import { INITIAL_CART, useActiveCart } from '../sale/activeCart';
import { useEmployeeSession, type Employee } from '../auth/employeeSession';
import { DEFAULT_SETTINGS, PROFILE_FEATURES, useSettings } from '../config/settings';
import { useTerminalContext } from '../auth/terminalContext';
import { useUser } from '../auth/user';

// Generous waits: the machine running the suite may be busy compiling.
const SLOW = { timeout: 5000 };

let server: TestServer;
beforeAll(async () => {
  startTranslations();
  server = await startTestServer();
});
afterAll(() => server.close());

const employee = (id: string): Employee => ({
  id, posUserId: '0', locationId: 1, name: 'Ana', role: 'cashier',
  capabilities: { canVoid: false, canRefund: false, canOpenDrawer: false, canApplyDiscount: false, maxDiscountPct: 0 },
});

beforeEach(() => {
  server.reset();
  useServerConfig.setState({ mode: 'self_host', customApiUrl: server.base, authUrl: `${server.base}signin`, uploadUrl: null, configured: true });
  useTerminalContext.setState({ locationId: 3, terminalId: 4 });
  useEmployeeSession.setState({ employee: employee('7'), isActive: true });
  useSettings.setState({ ...DEFAULT_SETTINGS });
  useUser.setState({ token: null, businessProfile: null, user: null, isAuthenticated: false });
  useActiveCart.setState({ ...INITIAL_CART });
  useTheme.setState({ theme: 'dark', serviceTheme: null });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.cookie = 'token=; path=/; max-age=0';
});

const renderGate = () =>
  render(
    <MemoryRouter initialEntries={['/settings']}>
      <Gate />
    </MemoryRouter>,
  );

describe('start-up gate', () => {
  it('shows the server choice on first run and never leaves the page', async () => {
    const assign = vi.spyOn(browser, 'assign').mockImplementation(() => {});
    useServerConfig.setState({ configured: false });
    renderGate();
    expect(await screen.findByRole('heading', { name: 'Where is your Halvo server?' }, SLOW)).toBeTruthy();
    expect(assign).not.toHaveBeenCalled();
  });

  it('sends a user without a token cookie to the sign-in page, once', async () => {
    const assign = vi.spyOn(browser, 'assign').mockImplementation(() => {});
    renderGate();
    await vi.waitFor(() => expect(assign).toHaveBeenCalledTimes(1), SLOW);
    expect(assign).toHaveBeenCalledWith(`${server.base}signin?redirect=pos`);
  });

  it('never leaves for a sign-in page that does not answer: Try again, or back to the choice with it filled in', async () => {
    const assign = vi.spyOn(browser, 'assign').mockImplementation(() => {});
    useServerConfig.setState({ customApiUrl: 'http://127.0.0.1:9/', authUrl: 'http://127.0.0.1:9/signin' });
    renderGate();
    await screen.findByRole('heading', { name: 'Your Halvo server cannot be reached' }, SLOW);
    expect(screen.getByText(/Nothing answers at 127\.0\.0\.1:9\./)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByRole('button', { name: 'Try again' }, SLOW);
    expect(assign).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Change server' }));
    expect(useServerConfig.getState()).toMatchObject({ configured: false, mode: 'self_host', customApiUrl: 'http://127.0.0.1:9/' });
    expect(((await screen.findByLabelText('Server address', {}, SLOW)) as HTMLInputElement).value).toBe('http://127.0.0.1:9/');

    // Choosing a server that answers moves on to its sign-in page.
    fireEvent.change(screen.getByLabelText('Server address'), { target: { value: server.base } });
    server.reply('/runtime-config', { body: { urls: { auth: `${server.base}signin` } } });
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await vi.waitFor(() => expect(assign).toHaveBeenCalledWith(`${server.base}signin?redirect=pos`), SLOW);
    expect(assign).toHaveBeenCalledTimes(1);
  });

  it('Sign out asks first while the cart has lines, and ends it at once when empty', async () => {
    document.cookie = 'token=aa.bb.cc; path=/';
    useActiveCart.setState({ items: [{ lineId: 'l1' } as never] });
    renderGate();
    const end = await screen.findByRole('button', { name: /Sign out/ }, SLOW);
    // Let the start-up calls land here, not in the next test.
    await vi.waitFor(() => expect(server.seen.map((r) => r.path)).toEqual(expect.arrayContaining(['/pos/settings', '/pos/terminals/heartbeat'])), SLOW);
    fireEvent.click(end);
    const dialog = screen.getByRole('alertdialog', { name: 'Sign out?' });
    expect(dialog.textContent).toMatch(/The cart has 1 line not yet charged/);
    fireEvent.click(screen.getByRole('button', { name: 'Keep working' }));
    expect(useEmployeeSession.getState().isActive).toBe(true);

    fireEvent.click(end);
    fireEvent.click(screen.getAllByRole('button', { name: 'Sign out' }).at(-1)!);
    expect(useEmployeeSession.getState().isActive).toBe(false);
    expect(useActiveCart.getState().items).toHaveLength(1);

    act(() => {
      useActiveCart.setState({ ...INITIAL_CART });
      useEmployeeSession.setState({ employee: employee('7'), isActive: true });
    });
    fireEvent.click(await screen.findByRole('button', { name: /Sign out/ }, SLOW));
    expect(useEmployeeSession.getState().isActive).toBe(false);
  });

  it('with a token: loads the account and the POS settings, applies them, and binds the cart', async () => {
    document.cookie = 'token=aa.bb.cc; path=/';
    server.reply('/business/me', { body: { user: { id: 12, role: 'owner' }, business: { name: 'Corner Bistro', address: '1 Main St', contact_phone: '555' } } });
    server.reply('/pos/settings', { body: { settings: { business_profile: 'restaurant', features: { tables: false }, receipt_footer: 'Ciao', theme: 'aurora' } } });
    renderGate();
    await screen.findByRole('heading', { name: 'Settings' }, SLOW);
    await vi.waitFor(() => expect(useSettings.getState().receiptFooter).toBe('Ciao'), SLOW);
    await vi.waitFor(() => expect(useSettings.getState().business).toEqual({ name: 'Corner Bistro', address: '1 Main St', phone: '555' }), SLOW);
    const settings = useSettings.getState();
    expect(settings.features).toEqual({ ...PROFILE_FEATURES.restaurant, tables: false });
    expect(useTheme.getState().theme).toBe('aurora');
    expect(useUser.getState()).toMatchObject({ token: 'aa.bb.cc', userId: '12', role: 'owner', isAuthenticated: true });
    expect(useActiveCart.getState()).toMatchObject({ branchId: 3, terminalId: 4, employeeId: 7 });
    expect(server.seen.filter((r) => r.path === '/pos/settings')).toHaveLength(1);
    await vi.waitFor(() => expect(server.seen.find((r) => r.path === '/pos/terminals/heartbeat')?.body).toEqual({ terminal_id: 4 }), SLOW);
  });

  it.each(['abc', '0', '-2'])('ends the employee session when the employee id is %j', async (id) => {
    document.cookie = 'token=aa.bb.cc; path=/';
    useEmployeeSession.setState({ employee: employee(id), isActive: true });
    renderGate();
    await screen.findByRole('heading', { name: "Who's working?" }, SLOW);
    expect(useEmployeeSession.getState()).toMatchObject({ employee: null, isActive: false });
    expect(useActiveCart.getState().employeeId).toBeNull();
  });

  it('asks for the location and terminal when the workstation is not bound', async () => {
    document.cookie = 'token=aa.bb.cc; path=/';
    useTerminalContext.setState({ locationId: null, terminalId: null });
    renderGate();
    expect(await screen.findByText('Select your location', {}, SLOW)).toBeTruthy();
  });
});

describe('error boundary', () => {
  function Broken({ message }: { message: string }): never {
    throw new Error(message);
  }

  it('reloads once after a failed screen load, then shows the error view', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(reloadProbe, 'pageComesBack').mockResolvedValue(true);
    const reload = vi.spyOn(browser, 'reload').mockImplementation(() => {});
    const failed = 'Failed to fetch dynamically imported module: /assets/orders.js';
    const first = render(<ErrorBoundary><Broken message={failed} /></ErrorBoundary>);
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(first.queryByText('Something went wrong')).toBeNull();
    first.unmount();

    render(<ErrorBoundary><Broken message={failed} /></ErrorBoundary>);
    expect(await screen.findByText('Something went wrong')).toBeTruthy();
    expect(reload).toHaveBeenCalledTimes(1);
    expect(screen.getByText(failed)).toBeTruthy();
  });

  it('does not reload into the browser\'s error page while nothing serves the page', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(reloadProbe, 'pageComesBack').mockResolvedValue(false);
    const reload = vi.spyOn(browser, 'reload').mockImplementation(() => {});
    window.history.replaceState(null, '', '/never-reloaded');
    render(<ErrorBoundary><Broken message="Unable to preload CSS for /assets/payment-x.css" /></ErrorBoundary>);
    expect(await screen.findByText('Something went wrong')).toBeTruthy();
    expect(reload).not.toHaveBeenCalled();
  });

  it('shows other errors at once, and Try again renders anew', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const reload = vi.spyOn(browser, 'reload').mockImplementation(() => {});
    let fail = true;
    function Flaky() {
      if (fail) throw new Error('');
      return <p>recovered</p>;
    }
    render(<ErrorBoundary><Flaky /></ErrorBoundary>);
    expect(screen.getByText('An unexpected error occurred. Try again or refresh the page.')).toBeTruthy();
    fail = false;
    await act(async () => screen.getByRole('button', { name: 'Try again' }).click());
    expect(screen.getByText('recovered')).toBeTruthy();
    expect(reload).not.toHaveBeenCalled();
  });
});
