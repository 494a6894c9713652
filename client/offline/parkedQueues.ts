// Work a screen parked itself when its call failed, replayed later by the working terminal.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../api/persist';
import { randomId } from '../api/values';

export type ParkedStatus = 'pending' | 'syncing' | 'failed';

export type ParkedEntry<C> = C & {
  id: string;
  queuedAt: string;
  retries: number;
  status: ParkedStatus;
  lastError: string | null;
};

export interface ParkedQueue<C> {
  entries: ParkedEntry<C>[];
  enqueue(content: C): ParkedEntry<C>;
  retry(id: string): void;
  markSynced(id: string): void;
  markFailed(id: string, message: string): void;
  /** Back to pending, keeping its last error: the next pass tries it again. */
  requeue(id: string): void;
  clear(): void;
}

function parkedQueue<C extends object, Extra extends object = object>(
  key: string,
  idPrefix: string,
  extra: Extra = {} as Extra,
): UseBoundStore<StoreApi<ParkedQueue<C> & Extra>> {
  return create<ParkedQueue<C> & Extra>()(
    persist(
      (set, get) => {
        const update = (id: string, patch: (e: ParkedEntry<C>) => ParkedEntry<C>) =>
          set({ entries: get().entries.map((e) => (e.id === id ? patch(e) : e)) } as Partial<ParkedQueue<C> & Extra>);
        return {
          ...extra,
          entries: [],
          enqueue: (content: C) => {
            const entry = { ...content, id: randomId(idPrefix), queuedAt: new Date().toISOString(), retries: 0, status: 'pending', lastError: null } as ParkedEntry<C>;
            set({ entries: [entry, ...get().entries] } as Partial<ParkedQueue<C> & Extra>);
            return entry;
          },
          retry: (id: string) => update(id, (e) => ({ ...e, retries: e.retries + 1, status: 'syncing' })),
          markSynced: (id: string) => set({ entries: get().entries.filter((e) => e.id !== id) } as Partial<ParkedQueue<C> & Extra>),
          markFailed: (id: string, message: string) => update(id, (e) => ({ ...e, status: 'failed', lastError: message })),
          requeue: (id: string) => update(id, (e) => ({ ...e, status: 'pending' })),
          clear: () => set({ entries: [] } as Partial<ParkedQueue<C> & Extra>),
        } as ParkedQueue<C> & Extra;
      },
      {
        name: key,
        version: 0,
        storage: localJson,
        partialize: (s) => {
          const out: Record<string, unknown> = { entries: s.entries };
          for (const k of Object.keys(extra)) out[k] = (s as Record<string, unknown>)[k];
          return out as unknown as ParkedQueue<C> & Extra;
        },
      },
    ),
  );
}

const browserOnline = () => (typeof navigator === 'undefined' || navigator.onLine !== false);

/**
 * A cash sale the service did not take. `idempotencyKey` is the create's key and `chargeKey`
 * the charge's, both made when the cashier confirmed, so a replay cannot create or charge twice.
 * `orderId` is set when the service had already created the order: replay then only charges it.
 */
export interface ParkedCharge {
  payment_method: string;
  amount_paid: number;
  tip?: number;
  amount_tendered?: number;
  change?: number;
  tenders?: { method: string; amount: number }[];
  terminal_id?: number;
}

export interface ParkedSale {
  order: Record<string, unknown>;
  idempotencyKey?: string;
  orderId?: number;
  charge?: ParkedCharge;
  chargeKey?: string;
  /** The sale's local reference, which its receipt is filed under. */
  saleRef?: string;
}

/**
 * Holds the till's online flag, and a parked sale only while the database could not take it: the
 * outbox adopts such sales at its next chance (an older page also parked its sales here).
 */
export const useOfflineOrderQueue = parkedQueue<ParkedSale, { online: boolean }>('pos-offline-queue', 'oq_', {
  online: browserOnline(),
});

export const useSessionCloseQueue = parkedQueue<{
  payload: { closing_float: number; expected: number; variance: number };
  idempotencyKey?: string;
}>('pos-session-close-queue', 'sc_');

export const useCashMovementQueue = parkedQueue<{
  action: 'drop' | 'paid_out' | 'paid_in';
  payload: Record<string, unknown>;
  idempotencyKey?: string;
}>('pos-cash-movement-queue', 'cm_');
