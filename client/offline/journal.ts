// The request journal: one line per call the layer handled, pruned by age and count, and the
// pruning of the other stores that grow with every sale.
import { isPlainObject } from '../api/keys';
import { randomId } from '../api/values';
import { localDb, type JournalEntry, type Snapshot } from './db';
import { withoutPin } from './rules';
import { inBackground, now } from './runtime';

/**
 * Journal retention: entries older than JOURNAL_MAX_AGE_MS, and beyond the newest JOURNAL_MAX_ENTRIES,
 * are removed — except those of writes still in the outbox, which stay until the write is confirmed.
 */
export const JOURNAL_MAX_AGE_MS = 7 * 24 * 3600_000;
export const JOURNAL_MAX_ENTRIES = 5000;
/**
 * Answers of writes (stored, never read) and copies of single orders keep only their newest
 * SNAPSHOTS_KEPT each, besides going with the journal's age: a shift of a thousand sales would
 * otherwise leave thousands behind. An order still waiting to sync keeps its copy.
 */
export const SNAPSHOTS_KEPT = 200;
/** A local id's server id is remembered this long after it is learnt. */
const ID_MAP_MAX_AGE_MS = 30 * 24 * 3600_000;

export type JournalFields = Omit<JournalEntry, 'id' | 'createdAt' | 'updatedAt'> & { mutationId?: string };

export function journalRow(fields: JournalFields): JournalEntry & { mutationId?: string } {
  const t = now();
  const entry: JournalEntry & { mutationId?: string } = { ...fields, id: `req_${t}_${randomId('', 6)}`, createdAt: t, updatedAt: t };
  if (entry.requestBody !== undefined) entry.requestBody = withoutPin(entry.requestBody);
  return entry;
}

export async function journal(fields: JournalFields): Promise<void> {
  try {
    await localDb().apiRequestLog.add(journalRow(fields));
  } catch {
    // A full or closed database must not fail the call it records.
  }
  maybePrune();
}

let journalAdds = 0;
/** Counts a journal line; every so many, the retention runs in the background. */
export function maybePrune(): void {
  journalAdds += 1;
  if (journalAdds % 250 === 0) inBackground(pruneJournal);
}

/** Applies the journal retention; returns how many entries went. */
export async function pruneJournal(): Promise<number> {
  const db = localDb();
  const live = new Set(await db.apiMutations.toCollection().primaryKeys());
  const keep = (e: JournalEntry & { mutationId?: string }) => e.mutationId !== undefined && live.has(e.mutationId);
  const cutoff = now() - JOURNAL_MAX_AGE_MS;
  const old = await db.apiRequestLog.where('createdAt').below(cutoff).toArray();
  const doomed = new Set(old.filter((e) => !keep(e)).map((e) => e.id));
  const total = await db.apiRequestLog.count();
  if (total - doomed.size > JOURNAL_MAX_ENTRIES) {
    const excess = total - doomed.size - JOURNAL_MAX_ENTRIES;
    let found = 0;
    await db.apiRequestLog.orderBy('createdAt').until(() => found >= excess).each((e) => {
      if (doomed.has(e.id) || keep(e)) return;
      doomed.add(e.id);
      found += 1;
    });
  }
  await db.apiRequestLog.bulkDelete([...doomed]);
  await pruneSnapshots(cutoff);
  await db.localIds
    .where('createdAt')
    .below(now() - ID_MAP_MAX_AGE_MS)
    .filter((row) => row.serverId !== null)
    .delete();
  return doomed.size;
}

// Answers of writes (kept, never read) and copies of single orders go with the journal's age,
// except the copy of an order that has not reached the service yet.
async function pruneSnapshots(cutoff: number): Promise<void> {
  const db = localDb();
  const waiting = (s: Snapshot) => isPlainObject(s.responseBody) && s.responseBody.pendingSync === true;
  const singleOrder = (s: Snapshot) => s.method === 'get' && /^\/pos\/orders\/[^/]+$/.test(s.url);
  await db.apiSnapshots
    .where('updatedAt')
    .below(cutoff)
    .filter((s) => (s.method !== 'get' || singleOrder(s)) && !waiting(s))
    .delete();
  const extra = (rows: Snapshot[]) =>
    rows
      .sort((a, b) => b.updatedAt - a.updatedAt)
      .slice(SNAPSHOTS_KEPT)
      .map((s) => s.key);
  const answers = await db.apiSnapshots.where('method').noneOf(['get']).toArray();
  const copies = await db.apiSnapshots.where('url').startsWith('/pos/orders/').filter((s) => singleOrder(s) && !waiting(s)).toArray();
  await db.apiSnapshots.bulkDelete([...extra(answers), ...extra(copies)]);
}
