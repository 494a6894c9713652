import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderAt, signIn, useBoundTillWithoutStaff } from '../../auth/testSupport';
import { ManagerOverrideScreen } from './ManagerOverrideScreen';

useBoundTillWithoutStaff();

describe('manager actions', () => {
  const entries = () => ['Void order', 'Process refund', 'Apply discount', 'Reopen paid order'].map((label) => screen.getByRole('button', { name: new RegExp(label) }) as HTMLButtonElement);

  it('with no employee all four are locked for "this operator"; void and reopen still lead on to a manager\'s PIN', () => {
    renderAt('/override', <ManagerOverrideScreen />);
    expect(screen.getByText('Actions available to this operator. Locked actions require a manager to sign in.')).toBeTruthy();
    expect(screen.getAllByLabelText('Locked')).toHaveLength(4);
    expect(entries().map((b) => b.disabled)).toEqual([false, true, true, false]);
    expect(entries()[0]!.textContent).toContain('Manager PIN');
  });

  it.each([
    [0, '/orders'],
    [3, '/orders?reopen=1'],
  ])('a voiding employee opens entry %i at %s', (entry, path) => {
    signIn({ role: 'manager', canVoid: true });
    renderAt('/override', <ManagerOverrideScreen />);
    fireEvent.click(entries()[entry]!);
    expect(screen.getByTestId('where').textContent).toBe(path);
  });

  it('opens what the employee may do', () => {
    signIn({ role: 'cashier', canRefund: true });
    renderAt('/override', <ManagerOverrideScreen />);
    expect(screen.getByText(/^Actions available to Cashier\./)).toBeTruthy();
    expect(entries().map((b) => b.disabled)).toEqual([false, false, true, false]);
    fireEvent.click(entries()[1]!);
    expect(screen.getByTestId('where').textContent).toBe('/refund/current');
  });
});
