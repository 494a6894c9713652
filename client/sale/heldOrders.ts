import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../api/persist';
import { nonNegative, randomId, trimmed, wholeCount } from '../api/values';

/** A cart line as held: the fields below are checked, the rest of the line (modifiers, variant, note) rides along. */
export interface HeldOrderLine {
  id: string;
  name: string;
  price: number;
  quantity: number;
  notes?: unknown;
  [extra: string]: unknown;
}

export interface HeldOrder {
  id: string;
  label: string;
  items: HeldOrderLine[];
  tableNumber?: string;
  note?: string;
  createdAt: string;
}

interface HeldOrders {
  orders: HeldOrder[];
  hold(label: string, lines: Partial<HeldOrderLine>[], tableNumber?: string | null, note?: string | null): HeldOrder | undefined;
  release(id: string): HeldOrder | undefined;
  remove(id: string): void;
  updateNote(id: string, note: string): void;
}

export const HELD_ORDERS_KEY = 'pos-held-orders';

const optionalText = (value: unknown) => trimmed(value) || undefined;

export const useHeldOrders = create<HeldOrders>()(
  persist(
    (set, get) => ({
      orders: [],
      hold: (label, lines, tableNumber, note) => {
        const name = trimmed(label);
        if (!name) return undefined;
        const order: HeldOrder = {
          id: randomId('held_'),
          label: name,
          items: lines.map((l) => ({ ...l, id: trimmed(l.id), name: trimmed(l.name), price: nonNegative(l.price), quantity: wholeCount(l.quantity), notes: l.notes })),
          createdAt: new Date().toISOString(),
        };
        const table = optionalText(tableNumber);
        if (table) order.tableNumber = table;
        const text = optionalText(note);
        if (text) order.note = text;
        set({ orders: [order, ...get().orders] });
        return order;
      },
      release: (id) => {
        const found = get().orders.find((o) => o.id === id);
        if (found) set({ orders: get().orders.filter((o) => o.id !== id) });
        return found;
      },
      remove: (id) => set({ orders: get().orders.filter((o) => o.id !== id) }),
      updateNote: (id, note) =>
        set({
          orders: get().orders.map((o) => {
            if (o.id !== id) return o;
            const { note: _old, ...rest } = o;
            const text = optionalText(note);
            return text ? { ...rest, note: text } : rest;
          }),
        }),
    }),
    { name: HELD_ORDERS_KEY, version: 0, storage: localJson, partialize: ({ orders }) => ({ orders }) },
  ),
);
