// The till's local database: last answers, queued writes and the request journal.
import { Dexie, type Table } from 'dexie';

export type JournalStatus = 'ok' | 'cached' | 'queued' | 'failed';
export type MutationStatus = 'pending' | 'syncing' | 'failed';
export type WriteMethod = 'post' | 'put' | 'patch' | 'delete';

export interface Snapshot {
  key: string;
  method: string;
  url: string;
  params?: Record<string, unknown>;
  requestBody?: unknown;
  responseBody: unknown;
  updatedAt: number;
}

export interface Mutation {
  id: string;
  method: WriteMethod;
  url: string;
  params?: Record<string, unknown>;
  requestBody?: unknown;
  /** Sent again on every replay: the idempotency key it was queued with and the staff session that made it. */
  headers: Record<string, string>;
  optimisticResponse: Record<string, unknown>;
  status: MutationStatus;
  retries: number;
  lastError?: string;
  /** The service said no (a 4xx): not tried again until the cashier asks. */
  refused?: 0 | 1;
  /** Earliest time of the next automatic attempt after a failure (ms). */
  nextAttemptAt?: number;
  /** A cash sale the service did not take when it was paid: backs off on any refusal, never given up. */
  parked?: 1;
  /** The local reference of a sale parked before it had a local id; its receipt is filed under it. */
  saleRef?: string;
  createdAt: number;
  updatedAt: number;
}

export interface JournalEntry {
  id: string;
  method: string;
  url: string;
  params?: Record<string, unknown>;
  requestBody?: unknown;
  responseBody?: unknown;
  status: JournalStatus;
  error?: string;
  createdAt: number;
  updatedAt: number;
}

/** A record made while offline and the id the service gave it once its create went through. */
export interface LocalId {
  localId: number;
  serverId: string | number | null;
  createdAt: number;
}

export const DB_NAME = 'halvo-pos';

export class LocalDb extends Dexie {
  apiSnapshots!: Table<Snapshot, string>;
  apiMutations!: Table<Mutation, string>;
  apiRequestLog!: Table<JournalEntry, string>;
  localIds!: Table<LocalId, number>;

  constructor(name = DB_NAME) {
    super(name);
    this.version(1).stores({
      products: 'id, sku, barcode, categoryId, [categoryId+available]',
      modifiers: 'id, groupName',
      combos: 'id',
      customers: 'id, phone, email',
      offlineOrders: 'localId, synced, createdAt',
    });
    this.version(2).stores({
      apiSnapshots: 'key, method, url, updatedAt',
      apiMutations: 'id, status, createdAt, url',
      apiRequestLog: 'id, method, url, status, createdAt',
      localIds: 'localId, serverId, createdAt',
    });
  }
}

let current: LocalDb | null = null;

export function localDb(): LocalDb {
  current ??= new LocalDb();
  return current;
}

/** For tests: a fresh database under the same name. */
export async function resetLocalDb(): Promise<LocalDb> {
  if (current) {
    current.close();
    await Dexie.delete(DB_NAME);
  }
  current = new LocalDb();
  return current;
}
