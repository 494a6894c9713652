// Window events of the offline layer; kept apart so the first screen loads no database code.
import { isPlainObject } from '../api/keys';

export const QUEUED_EVENT = 'halvo-local-first-queued';
export const SYNC_EVENT = 'halvo-local-first-sync';
export const OUTBOX_CHANGED_EVENT = 'halvo-local-first-changed';
/** After a replay pass in which the service took at least one write (detail: `count`). */
export const SYNCED_EVENT = 'halvo-local-first-synced';
/**
 * A record made here has reached the service (detail: `url`, and `localId` for a write from the
 * outbox or `ref` for a parked sale, with `serverId` and, for an order, its `number`): what holds
 * the local id can take the real one. A parked sale that landed in the outbox instead names its
 * `ref` and new `localId` only.
 */
export const ID_MAPPED_EVENT = 'halvo-local-first-id-mapped';

export interface IdMapped {
  url: string;
  localId?: number;
  ref?: string;
  serverId?: string | number;
  /** The record's number as the service gave it (an order's running number), when it has one. */
  number?: string;
}

/** The number the service gave a record it made (an order's), for the event that maps its id. */
export function numberOf(answer: unknown): { number?: string } {
  const rec = isPlainObject(answer) ? answer : {};
  const inner = isPlainObject(rec.order) ? rec.order : rec;
  const n = inner.number ?? inner.order_number ?? inner.orderNumber;
  return typeof n === 'number' || (typeof n === 'string' && n.trim() !== '') ? { number: String(n).trim() } : {};
}
