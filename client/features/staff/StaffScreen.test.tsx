import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useSelfHostTestServer } from '../../api/testServer';
import { useEmployeeSession } from '../../auth/employeeSession';
import { renderAt, signIn, useBoundTillWithoutStaff } from '../../auth/testSupport';
import { toast } from '../../layout/toast';
import { StaffScreen } from './StaffScreen';

const SLOW = { timeout: 5000 };

const service = useSelfHostTestServer();
useBoundTillWithoutStaff();

describe('staff screen', () => {
  it.each(['cashier', 'Manager'])('role %s gets the notice; Switch operator ends the session and goes home', (role) => {
    signIn({ role, canVoid: true, canRefund: true, canApplyDiscount: true });
    renderAt('/staff', <StaffScreen />);
    expect(screen.getByText('Manager approval needed')).toBeTruthy();
    expect(screen.getByText("You don't have permission to manage staff. A manager or store manager must sign in.")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Switch operator' }));
    expect(useEmployeeSession.getState()).toMatchObject({ employee: null, isActive: false });
    expect(screen.getByTestId('where').textContent).toBe('/');
    expect(service().seen).toHaveLength(0);
  });

  it('a manager edits a member: switches, a PIN reset only when typed, deactivation', async () => {
    const success = vi.spyOn(toast, 'success').mockImplementation(() => '');
    signIn({ role: 'manager' });
    service().reply('/pos/users', { body: { users: [
      { id: 9, name: 'Ben Cook', role: 'kitchen', is_active: false, max_discount_pct: 5 },
      { id: 10, name: 'Maria', role: 'manager' },
    ] } });
    renderAt('/staff', <StaffScreen />);
    const row = await screen.findByRole('button', { name: /Ben Cook/ }, SLOW);
    expect(row.textContent).toBe('BBen Cook(inactive)kitchen');
    expect(service().seen[0]?.query).toEqual({ location_id: '3' });

    fireEvent.click(row);
    const refunds = screen.getByRole('switch', { name: 'Issue refunds' });
    expect(refunds.textContent).toBe('Off');
    fireEvent.click(refunds);
    expect(refunds.textContent).toBe('On');
    fireEvent.change(screen.getByLabelText('Max discount %'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await vi.waitFor(() => expect(success).toHaveBeenCalledWith('Staff member updated'), SLOW);
    const update = (n: number) => service().seen.filter((r) => r.path === '/pos/users/update')[n]?.body;
    expect(update(0)).toEqual({ id: 9, name: 'Ben Cook', role: 'kitchen', is_active: false, max_discount_pct: 0, can_void: false, can_refund: true, can_open_drawer: false, can_apply_discount: false });
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(await screen.findByRole('button', { name: /Maria/ }, SLOW));
    const pin = screen.getByPlaceholderText('Leave blank to keep current') as HTMLInputElement;
    fireEvent.change(pin, { target: { value: '12a345' } });
    expect(pin.value).toBe('1234');
    fireEvent.change(screen.getByRole('combobox', { name: 'Role' }), { target: { value: 'bartender' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await vi.waitFor(() => expect(success).toHaveBeenCalledWith('Saved — PIN reset'), SLOW);
    expect(update(1)).toMatchObject({ id: 10, role: 'bartender', pin: '1234' });

    fireEvent.click(await screen.findByRole('button', { name: /Ben Cook/ }, SLOW));
    fireEvent.click(screen.getByRole('button', { name: 'Deactivate' }));
    await vi.waitFor(() => expect(success).toHaveBeenCalledWith('Ben Cook deactivated'), SLOW);
    expect(service().seen.find((r) => r.path === '/pos/users/deactivate')?.body).toEqual({ id: 9 });
  });

  it('a refused save shows the fixed text and keeps the editor open', async () => {
    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    signIn({ role: 'manager' });
    service().reply('/pos/users', { body: [{ id: 9, name: 'Ben' }] });
    service().reply('/pos/users/update', { status: 422, body: { message: 'role must be one of ...' } });
    renderAt('/staff', <StaffScreen />);
    fireEvent.click(await screen.findByRole('button', { name: /Ben/ }, SLOW));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Could not save changes'), SLOW);
    expect(screen.getByRole('dialog', { name: 'Ben' })).toBeTruthy();
  });
});
