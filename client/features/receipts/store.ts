import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../../api/persist';
import { nonNegative, trimmed, wholeCount } from '../../api/values';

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
  return out;
}

interface Receipts {
  receipts: ReceiptRecord[];
  add(receipt: Partial<ReceiptRecord> & Record<string, unknown>): void;
  markEmailed(id: string): void;
  clear(): void;
  byOrder(orderId: string): ReceiptRecord | undefined;
}

export const useReceipts = create<Receipts>()(
  persist(
    (set, get) => ({
      receipts: [],
      add: (receipt) => {
        const clean = sanitiseReceipt(receipt);
        if (clean) set({ receipts: [clean, ...get().receipts] });
      },
      markEmailed: (id) => set({ receipts: get().receipts.map((r) => (r.id === id ? { ...r, emailed: true } : r)) }),
      clear: () => set({ receipts: [] }),
      byOrder: (orderId) => get().receipts.find((r) => r.orderId === orderId),
    }),
    { name: 'pos-receipts', version: 0, storage: localJson, partialize: ({ receipts }) => ({ receipts }) },
  ),
);
