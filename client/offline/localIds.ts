// The id map: records made here carry a local id until the service confirms their create and
// gives its own; later writes naming the local id go out with the service's.
import { localDb, type Mutation } from './db';
import { localIdsIn, recordId, rewriteBody, rewritePath, sameId, type RecordId } from './rules';

/** The write with every local id the service has since replaced, and the local ids it still waits for. */
export async function resolveIds(path: string, body: unknown): Promise<{ path: string; body: unknown; waiting: string[] }> {
  const candidates = localIdsIn(path, body);
  if (candidates.length === 0) return { path, body, waiting: [] };
  // Only ids this till handed out count: a long barcode in a body is not one.
  const rows = await localDb()
    .localIds.bulkGet(candidates.map(Number))
    .catch(() => []);
  const map = new Map<string, RecordId>();
  const waiting: string[] = [];
  for (const row of rows) {
    if (!row) continue;
    if (row.serverId === null) waiting.push(String(row.localId));
    else map.set(String(row.localId), row.serverId);
  }
  return { path: rewritePath(path, map), body: rewriteBody(body, map), waiting };
}

export type Mapped = { localId: number; serverId: RecordId };

/** The local id a replayed create gave way to, with the service's id for it. */
export function mappingOf(m: Mutation, answer: unknown): Mapped | null {
  const localId = recordId(m.optimisticResponse);
  const serverId = recordId(answer);
  if (m.method !== 'post' || localId === null || serverId === null || sameId(localId, serverId)) return null;
  return { localId: Number(localId), serverId };
}

/**
 * What a replayed write still waits for and how its local ids read now: `known` holds what the
 * database said when it was taken, `learnt` what this pass has been told since.
 */
export function idsFor(m: Mutation, known: ReadonlyMap<string, RecordId | null>, learnt: ReadonlyMap<string, RecordId>): { map: Map<string, RecordId>; waits: boolean } {
  const map = new Map<string, RecordId>();
  const waiting: string[] = [];
  for (const [local, server] of known) {
    const id = learnt.get(local) ?? server;
    if (id === null) waiting.push(local);
    else map.set(local, id);
  }
  for (const local of localIdsIn(m.url, m.requestBody)) {
    const id = learnt.get(local);
    if (id !== undefined) map.set(local, id);
  }
  return { map, waits: waiting.some((local) => !map.has(local)) };
}

/** The service's ids of local ids it has confirmed (for records that missed the event while not loaded). */
export async function serverIdsOf(localIds: readonly number[]): Promise<Map<number, RecordId>> {
  const rows = await localDb().localIds.bulkGet([...localIds]);
  const found = new Map<number, RecordId>();
  for (const row of rows) if (row && row.serverId !== null) found.set(row.localId, row.serverId);
  return found;
}
