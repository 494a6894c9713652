import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../api/persist';
import { toPositiveInt } from '../api/persist';
import { nonNegative, trimmed, wholeCount } from '../api/values';
import { ID_MAPPED_EVENT, serverIdsOf, type IdMapped } from '../offline/ids';
import type { ReceiptContent } from './receiptRecords';

export interface ReceiptPaymentLine {
  id: string;
  method: 'cash' | 'card' | 'gift_card' | 'other';
  amount: number;
  tipAmount?: number;
  reference?: string;
  createdAt: string;
}

export interface ReceiptRecord {
  id: string;
  orderId: string;
  total: number;
  customerName?: string;
  emailed?: boolean;
  printedAt: string;
  items: { name: string; qty: number; price: number }[];
  payments: ReceiptPaymentLine[];
  /** The backend order of the sale, once the service has it; refunds find the order by it. */
  serverOrderId?: number;
  /** The till's own id of an order made while the service was away, until the service gives its own. */
  localOrderId?: number;
  /** The service's number of the order, once it has one; until then the receipt shows its local reference. */
  orderNumber?: string;
  /** What went on paper (or would have), so a reprint matches it. */
  printed?: PrintedReceipt;
}

/** The receipt content of a sale as printed, less the drawer. */
export type PrintedReceipt = Omit<ReceiptContent, 'openDrawer' | 'drawerPin' | 'copy'>;

/** The order number a receipt shows: the service's, else the sale's local reference. */
export const receiptNumber = (r: Pick<ReceiptRecord, 'orderId' | 'orderNumber'>) => r.orderNumber ?? r.orderId;

/** A service order number, not the stand-in a queued create answers with. */
export function serviceNumber(value: unknown): string | undefined {
  const text = typeof value === 'number' && Number.isFinite(value) ? String(value) : trimmed(value);
  return text && !/^local-/i.test(text) ? text : undefined;
}

const METHODS = ['cash', 'card', 'gift_card', 'other'] as const;

/** The stored form of a receipt, or null when it has no id or order id. */
export function sanitiseReceipt(input: Partial<ReceiptRecord> & Record<string, unknown>): ReceiptRecord | null {
  const id = trimmed(input.id);
  const orderId = trimmed(input.orderId);
  if (!id || !orderId) return null;
  const out: ReceiptRecord = {
    id,
    orderId,
    total: nonNegative(input.total),
    printedAt: typeof input.printedAt === 'string' ? input.printedAt : new Date().toISOString(),
    items: (Array.isArray(input.items) ? input.items : []).map((i) => ({ name: trimmed(i?.name), qty: wholeCount(i?.qty), price: nonNegative(i?.price) })),
    payments: (Array.isArray(input.payments) ? input.payments : []).map((p) => {
      const line: ReceiptPaymentLine = {
        id: trimmed(p?.id),
        method: METHODS.includes(p?.method) ? p.method : 'other',
        amount: nonNegative(p?.amount),
        createdAt: typeof p?.createdAt === 'string' ? p.createdAt : new Date().toISOString(),
      };
      if (p?.tipAmount !== undefined) line.tipAmount = nonNegative(p.tipAmount);
      if (typeof p?.reference === 'string') line.reference = p.reference;
      return line;
    }),
  };
  const customer = trimmed(input.customerName);
  if (customer) out.customerName = customer;
  if (input.emailed === true) out.emailed = true;
  const serverOrderId = toPositiveInt(input.serverOrderId);
  const number = serviceNumber(input.orderNumber);
  if (number) out.orderNumber = number;
  if (isContent(input.printed)) out.printed = input.printed;
  if (serverOrderId !== null) out.serverOrderId = serverOrderId;
  else {
    const localOrderId = toPositiveInt(input.localOrderId);
    if (localOrderId !== null) out.localOrderId = localOrderId;
  }
  return out;
}

function isContent(value: unknown): value is PrintedReceipt {
  return typeof value === 'object' && value !== null && Array.isArray((value as PrintedReceipt).items) && typeof (value as PrintedReceipt).total === 'number';
}

/** How many receipts the terminal keeps once the service has their orders. */
export const RECEIPT_LIMIT = 500;

/**
 * The newest receipts up to the limit. A receipt whose order the service does not have
 * yet (a sale queued while offline) is never dropped: it may be the only record of it.
 */
export function bounded(receipts: ReceiptRecord[], limit = RECEIPT_LIMIT): ReceiptRecord[] {
  if (receipts.length <= limit) return receipts;
  let room = limit - receipts.filter((r) => r.serverOrderId === undefined).length;
  return receipts.filter((r) => r.serverOrderId === undefined || room-- > 0);
}

export type Tender = 'cash' | 'card' | 'qr';

/** The receipt kept after a payment, from the sale's local reference, lines and tender. */
export function saleReceipt(
  localRef: string,
  total: number,
  lines: { name: string; quantity: number; price: number }[],
  tender: Tender,
  serverOrderId: number | null,
  now = new Date().toISOString(),
): Partial<ReceiptRecord> & Record<string, unknown> {
  return {
    id: `receipt-${localRef}`,
    orderId: localRef,
    total,
    printedAt: now,
    items: lines.map((l) => ({ name: l.name, qty: l.quantity, price: l.price })),
    payments: [{ id: `payment-${localRef}`, method: tender === 'qr' ? 'other' : tender, amount: total, createdAt: now }],
    ...(serverOrderId === null ? {} : { serverOrderId }),
  };
}

export const RECEIPTS_KEY = 'pos-receipts';

interface Receipts {
  receipts: ReceiptRecord[];
  add(receipt: Partial<ReceiptRecord> & Record<string, unknown>): void;
  markEmailed(id: string): void;
  /** Records the backend order (and its number) of a sale whose order reached the service later. */
  confirmOrder(orderId: string, serverOrderId: number, number?: string): void;
  /** The same, for the receipts filed under these local order ids. */
  confirmLocal(mapped: ReadonlyMap<number, unknown>, numbers?: ReadonlyMap<number, string>): void;
  /** Notes the local order id a sale's order waits under. */
  linkLocal(orderId: string, localOrderId: number): void;
  clear(): void;
  byOrder(orderId: string): ReceiptRecord | undefined;
}

export const useReceipts = create<Receipts>()(
  persist(
    (set, get) => ({
      receipts: [],
      add: (receipt) => {
        const clean = sanitiseReceipt(receipt);
        if (clean) set({ receipts: bounded([clean, ...get().receipts]) });
      },
      markEmailed: (id) => set({ receipts: get().receipts.map((r) => (r.id === id ? { ...r, emailed: true } : r)) }),
      confirmOrder: (orderId, serverOrderId, number) => {
        const id = toPositiveInt(serverOrderId);
        if (id === null) return;
        const known = serviceNumber(number);
        set({
          receipts: bounded(get().receipts.map((r) => (r.orderId === orderId ? { ...r, serverOrderId: id, ...(known ? { orderNumber: known } : {}) } : r))),
        });
      },
      confirmLocal: (mapped, numbers) => {
        let changed = false;
        const receipts = get().receipts.map((r) => {
          const id = r.localOrderId === undefined ? null : toPositiveInt(mapped.get(r.localOrderId));
          if (id === null) return r;
          changed = true;
          const { localOrderId: local, ...rest } = r;
          const known = serviceNumber(numbers?.get(local!));
          return { ...rest, serverOrderId: id, ...(known ? { orderNumber: known } : {}) };
        });
        if (changed) set({ receipts: bounded(receipts) });
      },
      linkLocal: (orderId, localOrderId) =>
        set({ receipts: get().receipts.map((r) => (r.orderId === orderId && r.serverOrderId === undefined ? { ...r, localOrderId } : r)) }),
      clear: () => set({ receipts: [] }),
      byOrder: (orderId) => get().receipts.find((r) => r.orderId === orderId),
    }),
    { name: RECEIPTS_KEY, version: 0, storage: localJson, partialize: ({ receipts }) => ({ receipts }) },
  ),
);

/** Receipts still under a local order id take the ids the service has given meanwhile. */
export async function catchUpLocalIds(): Promise<void> {
  const waiting = useReceipts.getState().receipts.flatMap((r) => (r.localOrderId === undefined ? [] : [r.localOrderId]));
  if (waiting.length > 0) useReceipts.getState().confirmLocal(await serverIdsOf(waiting));
}

// A drain maps hundreds of ids a second; the stored receipts are rewritten once per batch.
const pendingIds = new Map<number, number>();
const pendingNumbers = new Map<number, string>();
let flushSoon: ReturnType<typeof setTimeout> | null = null;

function confirmSoon(localId: number, serverId: number, number: string | undefined): void {
  pendingIds.set(localId, serverId);
  if (number) pendingNumbers.set(localId, number);
  flushSoon ??= setTimeout(flushConfirmations, 500);
}

/** Applies the confirmations waiting for the next batch. */
export function flushConfirmations(): void {
  if (flushSoon !== null) clearTimeout(flushSoon);
  flushSoon = null;
  if (pendingIds.size === 0) return;
  const batch = new Map(pendingIds);
  const numbers = new Map(pendingNumbers);
  pendingIds.clear();
  pendingNumbers.clear();
  useReceipts.getState().confirmLocal(batch, numbers);
}

function followIdMapping(): void {
  window.addEventListener(ID_MAPPED_EVENT, (event) => {
    const { url, localId, ref, serverId, number } = ((event as CustomEvent).detail ?? {}) as IdMapped;
    if (url !== '/pos/orders') return;
    const s = useReceipts.getState();
    const id = toPositiveInt(serverId);
    if (ref !== undefined && id !== null) s.confirmOrder(ref, id, number);
    else if (ref !== undefined && localId !== undefined) {
      flushConfirmations();
      s.linkLocal(ref, localId);
    } else if (localId !== undefined && id !== null) confirmSoon(localId, id, serviceNumber(number));
  });
  // Mappings made while this module was not loaded (a replay right after a reload).
  void catchUpLocalIds();
}

if (typeof window !== 'undefined') followIdMapping();
