import { api } from '../api/catalogue';
import { ApiError } from '../api/errors';
import { unwrap } from '../api/http';
import { approveByManager, runApproved } from './approval';
import { clientMessage } from './records';

/** Who vouches for a first PIN that carries more than a cashier's rights. */
export type FirstPinApproval = { managerUserId: number; managerPin: string } | { accountPassword: string };

/** The service wants a manager's PIN or the account password before it sets this first PIN. */
export class ApprovalNeededError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ApprovalNeededError';
  }
}

const WANTS_APPROVAL = /manager's PIN|account's password/i;

interface Person {
  userId: number;
  name: string;
}

export async function setFirstPin(locationId: number, who: Person, pin: string, approval?: FirstPinApproval): Promise<void> {
  try {
    if (!approval) await unwrap(api.setPIN(who.userId, locationId, who.name, pin));
    else if ('accountPassword' in approval) await unwrap(api.setPIN(who.userId, locationId, who.name, pin, approval.accountPassword));
    else {
      const granted = await approveByManager(locationId, approval.managerUserId, approval.managerPin);
      await unwrap(runApproved(granted, () => api.setPIN(who.userId, locationId, who.name, pin)));
    }
  } catch (err) {
    if (!approval && err instanceof ApiError && err.status === 403 && WANTS_APPROVAL.test(err.message)) {
      throw new ApprovalNeededError(err.message);
    }
    throw err;
  }
}

/** What the approval dialog says about a failure: the service's refusals are meant to be read there. */
export function approvalMessage(err: unknown): string {
  if (err instanceof ApiError && (err.status === 403 || err.status === 429) && err.message.trim()) return err.message;
  return clientMessage(err, 'Could not set PIN');
}
