// Window events of the offline layer; kept apart so the first screen loads no database code.
export const QUEUED_EVENT = 'halvo-local-first-queued';
export const SYNC_EVENT = 'halvo-local-first-sync';
export const OUTBOX_CHANGED_EVENT = 'halvo-local-first-changed';
/** After a replay pass in which the service took at least one write (detail: `count`). */
export const SYNCED_EVENT = 'halvo-local-first-synced';
