import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useServerConfig } from '../../api/serverConfig';
import { useSelfHostTestServer } from '../../api/testServer';
import { useActiveCart } from '../../sale/activeCart';
import { useEmployeeSession } from '../../auth/employeeSession';
import { useTerminalContext } from '../../auth/terminalContext';
import { useUser } from '../../auth/user';
import { toast } from '../../layout/toast';
import { LocationPicker } from './LocationPicker';
import { StaffPinScreen } from './StaffPinScreen';

// Generous waits: the machine running the suite may be busy compiling.
const SLOW = { timeout: 5000 };

const service = useSelfHostTestServer();
beforeEach(() => {
  useTerminalContext.setState({ locationId: 3, terminalId: 4 });
  useEmployeeSession.setState({ employee: null, isActive: false, loading: false, error: null });
  useUser.setState({ role: 'owner' });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const key = (k: string) => fireEvent.keyDown(window, { key: k });
const typeKeys = (keys: string) => {
  for (const k of keys) key(k);
};
const boxes = () => screen.getByTestId('pin-boxes');
const boxText = () => Array.from(boxes().children, (b) => b.textContent).join('');
const calls = (path: string) => service().seen.filter((r) => r.path === path);

const ANA = { user_id: 7, name: 'Ana Lee', has_pin: true, is_manager: true, pos_role: 'manager' };
const NEW = { user_id: 8, name: 'Ned New', has_pin: false };

describe('staff PIN screen', () => {
  it('one person gets one centred card; choosing them opens the PIN entry', async () => {
    service().reply('/pos/access/location-roster', { body: { roster: [ANA] } });
    render(<StaffPinScreen />);
    const card = await screen.findByRole('button', { name: /Ana Lee/ }, SLOW);
    expect(screen.getByRole('list', { name: 'Staff' }).className).toContain('single');
    expect(card.textContent).toBe('AAna Leemanager');
    expect(calls('/pos/access/location-roster')[0]?.query).toEqual({ location_id: '3' });
    fireEvent.click(card);
    expect(screen.getByRole('heading', { name: 'Hi Ana' })).toBeTruthy();
    expect(screen.getByText('Enter your PIN')).toBeTruthy();
  });

  it('an empty roster says so; a failed load offers Retry', async () => {
    service().reply('/pos/access/location-roster', { status: 500, body: {} });
    render(<StaffPinScreen />);
    await screen.findByText(/Unable to load the staff list. Check your connection and try again./, {}, SLOW);
    service().reply('/pos/access/location-roster', { body: [] });
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await screen.findByText('No staff assigned to this location yet.', {}, SLOW);
    expect(screen.getByText('Ask your manager to assign you to this location in the dashboard.')).toBeTruthy();
  });

  it('a wrong PIN: one verification for four digits, a fifth ignored, shake and red boxes, cleared buffer', async () => {
    service().reply('/pos/access/location-roster', { body: { roster: [ANA, NEW] } });
    service().reply('/pos/users/verify-pin', { status: 403, body: { message: 'Wrong' } });
    render(<StaffPinScreen />);
    fireEvent.click(await screen.findByRole('button', { name: /Ana Lee/ }, SLOW));
    typeKeys('12');
    key('Backspace');
    typeKeys('3459');
    expect(screen.getByRole('heading', { name: 'Verifying PIN' })).toBeTruthy();
    // Keys while busy change nothing: no second submission.
    key('Backspace');
    key('8');
    await screen.findByText('Incorrect PIN', {}, SLOW);
    expect(calls('/pos/users/verify-pin').map((r) => r.body)).toEqual([{ location_id: 3, user_id: 7, pin: '1345' }]);
    expect(boxes().className).toContain('shake');
    expect(boxes().className).toContain('error');
    expect(boxText()).toBe('');
    fireEvent.click(screen.getByRole('button', { name: '1' }));
    expect(screen.queryByText('Incorrect PIN')).toBeNull();
    expect(boxes().className).not.toContain('error');
    expect(boxText()).toBe('•');
    key('Escape');
    expect(screen.getByRole('heading', { name: "Who's working?" })).toBeTruthy();
  });

  it('setup: a mismatched confirmation clears only the second entry; a match sets the PIN and signs in', async () => {
    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    service().reply('/pos/access/location-roster', { body: { roster: [ANA, NEW] } });
    service().reply('/pos/users/set-pin', { body: { ok: true } });
    service().reply('/pos/users/verify-pin', { body: { user_id: 8, display_name: 'Ned New' } });
    render(<StaffPinScreen />);
    const card = await screen.findByRole('button', { name: /Ned New/ }, SLOW);
    expect(card.textContent).toContain('Set up PIN');
    fireEvent.click(card);
    expect(screen.getByRole('heading', { name: 'Create your PIN' })).toBeTruthy();
    typeKeys('4321');
    expect(screen.getByRole('heading', { name: 'Confirm your PIN' })).toBeTruthy();
    typeKeys('4322');
    expect(error).toHaveBeenCalledWith('PINs do not match');
    expect(boxes().className).toContain('shake');
    expect(boxText()).toBe('');
    expect(screen.getByRole('heading', { name: 'Confirm your PIN' })).toBeTruthy();
    typeKeys('4321');
    expect(screen.getByRole('heading', { name: 'Setting up PIN' })).toBeTruthy();
    await vi.waitFor(() => expect(useEmployeeSession.getState().isActive).toBe(true), SLOW);
    expect(calls('/pos/users/set-pin').map((r) => r.body)).toEqual([{ user_id: 8, location_id: 3, name: 'Ned New', pin: '4321' }]);
    expect(useEmployeeSession.getState().employee).toMatchObject({ id: '8', role: 'cashier' });
  });

  it('setup: a refused PIN gives the fixed toast and starts over', async () => {
    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    service().reply('/pos/access/location-roster', { body: { roster: [NEW] } });
    service().reply('/pos/users/set-pin', { status: 409, body: { message: 'A PIN is already set for this person.' } });
    render(<StaffPinScreen />);
    fireEvent.click(await screen.findByRole('button', { name: /Ned New/ }, SLOW));
    typeKeys('11111111');
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Could not set PIN'), SLOW);
    expect(screen.getByRole('heading', { name: 'Create your PIN' })).toBeTruthy();
    expect(calls('/pos/users/verify-pin')).toHaveLength(0);
  });

  it('setup shows digits while typing and masks them 900 ms after the last key', async () => {
    service().reply('/pos/access/location-roster', { body: { roster: [NEW] } });
    render(<StaffPinScreen />);
    fireEvent.click(await screen.findByRole('button', { name: /Ned New/ }, SLOW));
    vi.useFakeTimers();
    typeKeys('5');
    act(() => vi.advanceTimersByTime(800));
    typeKeys('6');
    act(() => vi.advanceTimersByTime(800));
    expect(boxText()).toBe('56');
    act(() => vi.advanceTimersByTime(100));
    expect(boxText()).toBe('••');
  });
});

describe('location and terminal picker', () => {
  it('a member whose locations both fail sees the error and never "Add location"', async () => {
    useUser.setState({ role: 'member' });
    service().reply('/pos/access/my-locations', { status: 500 });
    service().reply('/pos/locations', { status: 503 });
    render(<LocationPicker onComplete={() => {}} />);
    await screen.findByText('Unable to load locations. Check your connection and try again.', {}, SLOW);
    expect(screen.queryByRole('button', { name: 'Add location' })).toBeNull();
  });

  it('a member without locations is told to ask the owner', async () => {
    useUser.setState({ role: 'member' });
    service().reply('/pos/access/my-locations', { body: { locations: [] } });
    service().reply('/pos/locations', { status: 403 });
    render(<LocationPicker onComplete={() => {}} />);
    await screen.findByText('No locations assigned yet', {}, SLOW);
    expect(screen.getByText('Ask your business owner to assign you to a location.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Add location' })).toBeNull();
  });

  it('one location goes straight to its terminals; a registration without an id is refused', async () => {
    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    const done = vi.fn();
    service().reply('/pos/access/my-locations', { body: { locations: [{ id: 3, name: 'Main Street' }] } });
    service().reply('/pos/locations', { body: { locations: [{ id: 3, name: 'Main Street' }] } });
    service().reply('/pos/terminals', { body: { terminals: [{ id: 4, name: 'Register 1', branch_id: 3 }, { id: 5, name: 'Other shop', branch_id: 9 }] } });
    render(<LocationPicker onComplete={done} />);
    await screen.findByText('Select terminal at Main Street', {}, SLOW);
    await screen.findByRole('button', { name: /Register 1/ }, SLOW);
    expect(screen.queryByText('Other shop')).toBeNull();
    expect(screen.getByText('pos terminal')).toBeTruthy();
    expect(screen.queryByText('← Back to locations')).toBeNull();
    expect(screen.getByText('Register new terminal')).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText('Terminal name (e.g. Register 1)'), { target: { value: ' Till 2 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Terminal registration did not return a valid terminal ID.'), SLOW);
    expect(calls('/pos/terminals').at(-1)?.body).toEqual({ name: 'Till 2', branch_id: 3 });
    expect(done).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: /Register 1/ }));
    expect(done).toHaveBeenCalledWith(3, 4);
  });

  it('an owner without locations creates the first, then registers its first terminal', async () => {
    const done = vi.fn();
    service().reply('/pos/access/my-locations', { body: [] });
    service().reply('/pos/locations', { body: { locations: [] } });
    render(<LocationPicker onComplete={done} />);
    await screen.findByText("Welcome! Let's set up your first location", {}, SLOW);
    expect(screen.getByText('Staff member? Ask your business owner to assign you to a location instead.')).toBeTruthy();
    const create = screen.getByRole('button', { name: 'Create location' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('Location name (e.g. Downtown Cafe)'), { target: { value: ' Harbour ' } });
    fireEvent.change(screen.getByPlaceholderText('Address (optional)'), { target: { value: '1 Quay' } });
    service().reply('/pos/locations', { body: { data: { location_id: 11 } } });
    service().reply('/pos/terminals', { body: { terminals: [] } });
    fireEvent.click(create);
    await screen.findByText('Select terminal at Harbour', {}, SLOW);
    expect(calls('/pos/locations').at(-1)?.body).toEqual({ name: 'Harbour', address: '1 Quay', phone: '', is_active: true });
    await screen.findByText('Register this terminal', {}, SLOW);
    expect((screen.getByPlaceholderText('Terminal name (e.g. Register 1)') as HTMLInputElement).value).toBe('Register 1');
    service().reply('/pos/terminals', { body: { terminal: { id: 21 } } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await vi.waitFor(() => expect(done).toHaveBeenCalledWith(11, 21), SLOW);
  });
});

describe('ways out of the roster', () => {
  const seed = () => {
    document.cookie = 'token=aa.bb.cc; path=/';
    useUser.setState({ token: 'aa.bb.cc', isAuthenticated: true, businessProfile: { name: 'Corner Bistro' } as never });
    useActiveCart.setState({ items: [{ lineId: 'l1' } as never] });
    service().reply('/pos/access/location-roster', { body: { roster: [ANA] } });
  };

  it.each([
    ['Sign out', 'Sign out of Corner Bistro?'],
    ['Change server', 'Change server?'],
  ])('%s forgets the account, the binding and the cart, and reopens the server choice on this server', async (button, title) => {
    seed();
    const before = useServerConfig.getState().customApiUrl;
    render(<StaffPinScreen />);
    await screen.findByRole('button', { name: /Ana Lee/ }, SLOW);
    fireEvent.click(screen.getByRole('button', { name: button }));
    const dialog = screen.getByRole('alertdialog', { name: title });
    expect(dialog.textContent).toContain('The open cart on this till is discarded.');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(useUser.getState().isAuthenticated).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: button }));
    fireEvent.click(screen.getAllByRole('button', { name: button }).at(-1)!);
    expect(document.cookie).not.toContain('token=aa');
    expect(useUser.getState()).toMatchObject({ token: null, isAuthenticated: false });
    expect(useTerminalContext.getState()).toMatchObject({ locationId: null, terminalId: null });
    expect(useActiveCart.getState().items).toEqual([]);
    expect(useServerConfig.getState()).toMatchObject({ configured: false, mode: 'self_host', customApiUrl: before });
  });

  it('Change terminal unbinds the till and keeps the account', async () => {
    seed();
    render(<StaffPinScreen />);
    await screen.findByRole('button', { name: /Ana Lee/ }, SLOW);
    fireEvent.click(screen.getByRole('button', { name: 'Change terminal' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Change terminal' }).at(-1)!);
    expect(useTerminalContext.getState()).toMatchObject({ locationId: null, terminalId: null });
    expect(useActiveCart.getState().items).toEqual([]);
    expect(useUser.getState().isAuthenticated).toBe(true);
    expect(useServerConfig.getState().configured).toBe(true);
    document.cookie = 'token=; path=/; max-age=0';
  });
});
