// What screens outside the layer may ask about local ids, without loading the database up front.
import type { RecordId } from './rules';

export { ID_MAPPED_EVENT, numberOf, SYNCED_EVENT, type IdMapped } from './events';
export { looksLocal } from './rules';

/** The service's ids of those local ids it has confirmed; an empty map when the database is away. */
export async function serverIdsOf(localIds: readonly number[]): Promise<Map<number, RecordId>> {
  if (localIds.length === 0) return new Map();
  try {
    return await (await import('./layer')).serverIdsOf(localIds);
  } catch {
    return new Map();
  }
}
