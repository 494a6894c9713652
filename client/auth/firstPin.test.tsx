import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSelfHostTestServer } from '../api/testServer';
import { useEmployeeSession } from './employeeSession';
import { ApprovalNeededError, setFirstPin } from './firstPin';
import { FirstPinApproval } from './FirstPinApproval';
import { ApiError } from '../api/errors';

const service = useSelfHostTestServer();
const NEEDS = "Setting up this PIN needs a manager's PIN or the business account's password.";
const ana = { userId: 7, name: 'Ana' };

beforeEach(() => useEmployeeSession.setState({ employee: null, isActive: false, staffSession: null }));
afterEach(cleanup);

describe('a first PIN', () => {
  it('asks for approval only when the service refuses for want of it', async () => {
    service().reply('/pos/users/set-pin', { status: 403, body: { message: NEEDS } });
    await expect(setFirstPin(3, ana, '1234')).rejects.toEqual(new ApprovalNeededError(NEEDS));
    service().reply('/pos/users/set-pin', { status: 403, body: { message: 'You cannot manage staff at this location.' } });
    await expect(setFirstPin(3, ana, '1234')).rejects.toBeInstanceOf(ApiError);
  });

  it("is sent again with a manager's one-action session, or with the account password", async () => {
    service().reply('/pos/users/verify-pin', { body: { user_id: 1, display_name: 'Maria', role: 'manager', staff_session: 'once', one_action: true } });
    await setFirstPin(3, ana, '1234', { managerUserId: 1, managerPin: '1111' });
    const [check, set] = service().seen;
    expect(check?.body).toEqual({ location_id: 3, user_id: 1, pin: '1111', one_action: true });
    expect(set).toMatchObject({ path: '/pos/users/set-pin', body: { user_id: 7, location_id: 3, name: 'Ana', pin: '1234' }, headers: { 'x-staff-session': 'once' } });

    await setFirstPin(3, ana, '1234', { accountPassword: 'hunter2' });
    expect(service().seen[2]?.body).toEqual({ user_id: 7, location_id: 3, name: 'Ana', pin: '1234', account_password: 'hunter2' });
    expect(service().seen[2]?.headers['x-staff-session']).toBeUndefined();
  });
});

describe('the approval dialog', () => {
  const managers = [
    { userId: 1, name: 'Maria', hasPin: true, isManager: true, posRole: 'manager' },
    { userId: 4, name: 'Mo', hasPin: true, isManager: true, posRole: 'manager' },
  ];

  it("takes a chosen manager's PIN or the account password, and shows a refusal", async () => {
    const onApprove = vi.fn().mockRejectedValueOnce(new ApiError(403, 'FORBIDDEN', 'Incorrect PIN')).mockResolvedValue(undefined);
    render(<FirstPinApproval reason={NEEDS} managers={managers} onApprove={onApprove} onCancel={() => {}} />);
    expect(screen.getByText(NEEDS)).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Manager'), { target: { value: '4' } });
    fireEvent.change(screen.getByLabelText("Manager's PIN"), { target: { value: '9999' } });
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Incorrect PIN'));
    expect(onApprove).toHaveBeenLastCalledWith({ managerUserId: 4, managerPin: '9999' });

    fireEvent.click(screen.getByRole('button', { name: 'Use the account password' }));
    fireEvent.change(screen.getByLabelText('Account password'), { target: { value: 'pw' } });
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await waitFor(() => expect(onApprove).toHaveBeenLastCalledWith({ accountPassword: 'pw' }));
  });

  it('offers only the password when no manager has a PIN', () => {
    render(<FirstPinApproval reason={NEEDS} managers={[]} onApprove={vi.fn()} onCancel={() => {}} />);
    expect(screen.getByLabelText('Account password')).toBeTruthy();
    expect(screen.queryByRole('button', { name: "Use a manager's PIN" })).toBeNull();
  });
});
