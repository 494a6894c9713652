import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useEmployeeSession, type Employee } from '../../auth/employeeSession';
import { readEmployee } from '../../auth/records';
import { useTerminalContext } from '../../auth/terminalContext';
import { ManagerOverrideScreen } from './ManagerOverrideScreen';

beforeEach(() => {
  useTerminalContext.setState({ locationId: 3, terminalId: 4 });
  useEmployeeSession.setState({ employee: null, isActive: false });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const signIn = (fields: Record<string, unknown>): Employee => {
  const employee = readEmployee({ userId: 5, name: 'Ana', ...fields });
  useEmployeeSession.setState({ employee, isActive: true });
  return employee;
};

function Where() {
  const { pathname, search } = useLocation();
  return <p data-testid="where">{pathname + search}</p>;
}

const renderAt = (path: string, element: React.ReactNode) =>
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path={path} element={element} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );

describe('manager actions', () => {
  const entries = () => ['Void order', 'Process refund', 'Apply discount', 'Reopen paid order'].map((label) => screen.getByRole('button', { name: new RegExp(label) }) as HTMLButtonElement);

  it('with no employee all four are locked for "this operator"', () => {
    renderAt('/override', <ManagerOverrideScreen />);
    expect(screen.getByText('Actions available to this operator. Locked actions require a manager to sign in.')).toBeTruthy();
    expect(entries().map((b) => b.disabled)).toEqual([true, true, true, true]);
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
    expect(entries().map((b) => b.disabled)).toEqual([true, false, true, true]);
    fireEvent.click(entries()[1]!);
    expect(screen.getByTestId('where').textContent).toBe('/refund/current');
  });
});
