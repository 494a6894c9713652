// Window events of the offline layer; kept apart so the first screen loads no database code.
export const QUEUED_EVENT = 'halvo-local-first-queued';
export const SYNC_EVENT = 'halvo-local-first-sync';
export const OUTBOX_CHANGED_EVENT = 'halvo-local-first-changed';
/** After a replay pass in which the service took at least one write (detail: `count`). */
export const SYNCED_EVENT = 'halvo-local-first-synced';
/**
 * A record made here has reached the service (detail: `url`, and `localId` for a write from the
 * outbox or `ref` for a parked sale, with `serverId`): what holds the local id can take the real
 * one. A parked sale that landed in the outbox instead names its `ref` and new `localId` only.
 */
export const ID_MAPPED_EVENT = 'halvo-local-first-id-mapped';

export interface IdMapped {
  url: string;
  localId?: number;
  ref?: string;
  serverId?: string | number;
}
