import { api } from '../api/catalogue';
import { unwrap } from '../api/http';
import { useEmployeeSession, type Employee } from './employeeSession';
import { INVALID_EMPLOYEE, InvalidEmployeeError, readEmployee, readStaffSession } from './records';

export const INCORRECT_PIN = 'Incorrect PIN';

/** Verifies the PIN and starts the employee session; fails with the error it shows. */
export async function authenticatePin(locationId: number, userId: number, pin: string): Promise<Employee> {
  const store = useEmployeeSession;
  const trimmed = pin.trim();
  if (!trimmed) {
    store.setState({ error: 'Enter your employee PIN' });
    throw new Error('Enter your employee PIN');
  }
  store.setState({ loading: true, error: null });
  // A session this check replaces is ended on the service too, whatever the check's outcome.
  const previous = store.getState().staffSession;
  const release = (kept: string | null) => {
    if (previous && previous !== kept) void api.endStaffSession(previous).catch(() => undefined);
  };
  try {
    const answer = await unwrap(api.verifyPIN(locationId, userId, trimmed));
    const employee = readEmployee(answer);
    const staffSession = readStaffSession(answer);
    store.setState({ employee, isActive: true, staffSession, loading: false, error: null });
    release(staffSession);
    return employee;
  } catch (err) {
    // Every other cause, the network included, reads as a wrong PIN to the person at the till.
    const message = err instanceof InvalidEmployeeError ? INVALID_EMPLOYEE : INCORRECT_PIN;
    store.setState({ employee: null, isActive: false, staffSession: null, loading: false, error: message });
    release(null);
    throw new Error(message);
  }
}

export function endSession(): void {
  useEmployeeSession.getState().endSession();
}
