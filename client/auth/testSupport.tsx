import { cleanup, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, vi } from 'vitest';
import { useEmployeeSession, type Employee } from './employeeSession';
import { readEmployee } from './records';
import { useTerminalContext } from './terminalContext';

/** Each test starts on a bound till (location 3, terminal 4) with nobody signed in. */
export function useBoundTillWithoutStaff(): void {
  beforeEach(() => {
    useTerminalContext.setState({ locationId: 3, terminalId: 4 });
    useEmployeeSession.setState({ employee: null, isActive: false });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
}

/** Signs Ana (user 5) in at the till with the given answer fields. */
export const signIn = (fields: Record<string, unknown>): Employee => {
  const employee = readEmployee({ userId: 5, name: 'Ana', ...fields });
  useEmployeeSession.setState({ employee, isActive: true });
  return employee;
};

function Where() {
  const { pathname, search } = useLocation();
  return <p data-testid="where">{pathname + search}</p>;
}

/** Renders element at path; any other address shows itself in the test id "where". */
export const renderAt = (path: string, element: ReactNode) =>
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path={path} element={element} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
