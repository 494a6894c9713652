import { api } from '../api/catalogue';
import { ApiError } from '../api/errors';
import { unwrap, withStaffSession, type ApiResult } from '../api/http';
import type { Employee } from './employeeSession';
import { readEmployee, readStaffSession } from './records';

export interface Approval {
  manager: Employee;
  session: string;
}

export const NOT_A_MANAGER = 'Only a manager can approve this';

/**
 * A manager's approval of one action: their PIN check opens a session the service uses up on the
 * first action it allows. The person at the till stays signed in throughout.
 */
export async function approveByManager(locationId: number, managerUserId: number, pin: string): Promise<Approval> {
  const answer = await unwrap(api.verifyPINForOneAction(locationId, managerUserId, pin.trim()));
  const manager = readEmployee(answer);
  const session = readStaffSession(answer);
  if (!session) throw new ApiError(0, 'UNKNOWN', 'The service opened no session for the approval');
  if (manager.role !== 'manager') {
    void api.endStaffSession(session).catch(() => undefined);
    throw new Error(NOT_A_MANAGER);
  }
  return { manager, session };
}

/** Sends the one approved request with the manager's session instead of the till's. */
export function runApproved<T>(approval: Approval, action: () => Promise<ApiResult<T>>): Promise<ApiResult<T>> {
  return withStaffSession(approval.session, action);
}
