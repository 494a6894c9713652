import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../api/persist';
import { randomId } from '../api/values';
import {
  amount, cartFigures, clampPercent, lineFor, positiveInt, restoreLine, sanitizeDiscount,
  type CartFigures, type CartLine, type CartPayment, type CartProduct, type OrderDiscount,
} from './cart';

export interface ActiveCartState {
  localOrderId: string | null;
  /** See `rungUpAt()`. */
  saleRungUpAt: string | null;
  serverOrderId: number | null;
  orderNumber: string | null;
  orderType: string;
  branchId: number | null;
  terminalId: number | null;
  employeeId: number | null;
  tableId: number | null;
  floorId: number | null;
  tableNumber: string | null;
  customerId: number | null;
  customerName: string | null;
  items: CartLine[];
  orderDiscount: OrderDiscount | null;
  tipAmount: number;
  payments: CartPayment[];
  notes: string;
  kitchenNotes: string;
  isHeld: boolean;
  holdLabel: string;
  orderId: string | number | null;
  /** Quantities per line that the backend order already holds (a resumed order). */
  resumedLines: Record<string, number>;
}

export interface ActiveCartActions {
  addItem(product: CartProduct): void;
  /** Puts whole lines back (a released held order); a line the cart already has takes their quantity. */
  addLines(lines: CartLine[]): void;
  removeItem(lineId: string): void;
  updateQuantity(lineId: string, quantity: unknown): void;
  updateItemNotes(lineId: string, notes: string): void;
  setItemDiscount(lineId: string, percent: unknown, amount: unknown): void;
  setItemStatus(lineId: string, status: string): void;
  setOrderDiscount(discount: OrderDiscount | null): void;
  setTip(amount: unknown): void;
  setOrderType(type: string): void;
  setNotes(text: string): void;
  updateNotes(text: string): void;
  setKitchenNotes(text: string): void;
  setCustomer(id: unknown, name?: string | null): void;
  setTable(tableId: unknown, floorId: unknown): void;
  setTableNumber(tableNumber: string | null): void;
  setContext(branchId: unknown, terminalId: unknown, employeeId: unknown): void;
  addPayment(entry: CartPayment): void;
  removePayment(index: number): void;
  clearPayments(): void;
  holdOrder(label: string): void;
  resumeOrder(): void;
  setServerOrderId(id: unknown): void;
  /** Binds the cart to a backend order and adds its products, remembering what it already holds. */
  resumeBackendOrder(id: number, products: CartProduct[]): void;
  /** The local reference of this sale, made on first use; it keys the sale's creates. */
  saleRef(): string;
  /** When this sale was rung up, fixed on first use so every retry and replay of its creates says the same. */
  rungUpAt(): string;
  setOrderNumber(text: string | null): void;
  clearCart(): void;
  newOrder(): void;
  figures(): CartFigures;
}

export const INITIAL_CART: ActiveCartState = {
  localOrderId: null,
  saleRungUpAt: null,
  serverOrderId: null,
  orderNumber: null,
  orderType: 'takeaway',
  branchId: null,
  terminalId: null,
  employeeId: null,
  tableId: null,
  floorId: null,
  tableNumber: null,
  customerId: null,
  customerName: null,
  items: [],
  orderDiscount: null,
  tipAmount: 0,
  payments: [],
  notes: '',
  kitchenNotes: '',
  isHeld: false,
  holdLabel: '',
  orderId: null,
  resumedLines: {},
};

export const CART_KEY = 'pos-active-cart';

export const newLocalOrderId = () => `local-${Date.now()}-${randomId('', 6)}`;

const trimmedOrNull = (value: unknown): string | null => {
  const t = typeof value === 'string' ? value.trim() : '';
  return t ? t : null;
};

/** A stored cart over the initial state; lines that cannot be addressed are dropped. */
export function restoreCart(saved: unknown): ActiveCartState {
  const s = (saved && typeof saved === 'object' ? saved : {}) as Partial<ActiveCartState>;
  const out: ActiveCartState = { ...INITIAL_CART };
  for (const key of Object.keys(INITIAL_CART) as (keyof ActiveCartState)[]) {
    if (s[key] !== undefined) (out as unknown as Record<string, unknown>)[key] = s[key];
  }
  out.items = Array.isArray(s.items) ? s.items.map(restoreLine).filter((l): l is CartLine => l !== null) : [];
  out.payments = Array.isArray(s.payments) ? s.payments.filter((p) => p && typeof p === 'object').map((p) => ({ ...p, amount: amount(p.amount) })) : [];
  out.orderDiscount = sanitizeDiscount(s.orderDiscount);
  out.tipAmount = amount(s.tipAmount);
  out.resumedLines = {};
  if (s.resumedLines && typeof s.resumedLines === 'object') {
    for (const [lineId, qty] of Object.entries(s.resumedLines)) {
      const q = positiveInt(qty);
      if (q !== null) out.resumedLines[lineId] = q;
    }
  }
  return out;
}

/** One more of a line; a copy from a resumed order brings its backend line id along. */
function withCopy(line: CartLine, fresh: CartLine): CartLine {
  const ids = [...(line.orderItemIds ?? []), ...(fresh.orderItemIds ?? [])];
  const next: CartLine = { ...line, quantity: line.quantity + 1 };
  if (ids.length > 0) next.orderItemIds = [...new Set(ids)];
  return next;
}

type Set = (partial: Partial<ActiveCartState> | ((s: ActiveCartState) => Partial<ActiveCartState>)) => void;

const mapLine = (set: Set, lineId: string, change: (line: CartLine) => CartLine) =>
  set((s) => ({ items: s.items.map((l) => (l.lineId === lineId ? change(l) : l)) }));

export const useActiveCart = create<ActiveCartState & ActiveCartActions>()(
  persist(
    (set, get) => ({
      ...INITIAL_CART,
      addItem: (product) => {
        const fresh = lineFor(product);
        if (!fresh) return;
        set((s) =>
          s.items.some((l) => l.lineId === fresh.lineId)
            ? { items: s.items.map((l) => (l.lineId === fresh.lineId ? withCopy(l, fresh) : l)) }
            : { items: [...s.items, fresh] },
        );
      },
      addLines: (lines) =>
        set((s) => {
          const items = [...s.items];
          for (const line of lines) {
            const at = items.findIndex((l) => l.lineId === line.lineId);
            if (at < 0) items.push(line);
            else items[at] = { ...items[at]!, quantity: items[at]!.quantity + line.quantity, notes: items[at]!.notes || line.notes };
          }
          return { items };
        }),
      removeItem: (lineId) => set((s) => ({ items: s.items.filter((l) => l.lineId !== lineId) })),
      updateQuantity: (lineId, quantity) => {
        const q = positiveInt(typeof quantity === 'number' ? quantity : NaN);
        if (q === null) get().removeItem(lineId);
        else mapLine(set, lineId, (l) => ({ ...l, quantity: q }));
      },
      updateItemNotes: (lineId, notes) => mapLine(set, lineId, (l) => ({ ...l, notes })),
      setItemDiscount: (lineId, percent, value) =>
        mapLine(set, lineId, (l) => ({ ...l, discountPct: clampPercent(percent), discountAmount: amount(value) })),
      setItemStatus: (lineId, status) => mapLine(set, lineId, (l) => ({ ...l, status })),
      setOrderDiscount: (discount) => set({ orderDiscount: sanitizeDiscount(discount) }),
      setTip: (value) => set({ tipAmount: amount(value) }),
      setOrderType: (orderType) => set({ orderType }),
      setNotes: (notes) => set({ notes }),
      updateNotes: (notes) => set({ notes }),
      setKitchenNotes: (kitchenNotes) => set({ kitchenNotes }),
      setCustomer: (id, name) => {
        const customerId = positiveInt(id);
        set({ customerId, customerName: customerId === null ? null : trimmedOrNull(name) });
      },
      setTable: (tableId, floorId) => set({ tableId: positiveInt(tableId), floorId: positiveInt(floorId) }),
      setTableNumber: (tableNumber) => set({ tableNumber: trimmedOrNull(tableNumber) }),
      setContext: (branch, terminal, employee) => {
        const [branchId, terminalId, employeeId] = [positiveInt(branch), positiveInt(terminal), positiveInt(employee)];
        if (branchId === null || terminalId === null || employeeId === null) set({ branchId: null, terminalId: null, employeeId: null });
        else set({ branchId, terminalId, employeeId });
      },
      addPayment: (entry) => set((s) => ({ payments: [...s.payments, { ...entry, amount: amount(entry?.amount) }] })),
      removePayment: (index) => set((s) => ({ payments: s.payments.filter((_, i) => i !== index) })),
      clearPayments: () => set({ payments: [] }),
      holdOrder: (holdLabel) => set({ isHeld: true, holdLabel }),
      resumeOrder: () => set({ isHeld: false, holdLabel: '' }),
      setServerOrderId: (id) => set({ serverOrderId: positiveInt(id) }),
      resumeBackendOrder: (id, products) => {
        const held: Record<string, number> = {};
        for (const product of products) {
          const line = lineFor(product);
          if (line) held[line.lineId] = (held[line.lineId] ?? 0) + 1;
        }
        set({ serverOrderId: positiveInt(id), resumedLines: held });
        for (const product of products) get().addItem(product);
      },
      saleRef: () => {
        const existing = get().localOrderId;
        if (existing) return existing;
        const made = newLocalOrderId();
        set({ localOrderId: made });
        return made;
      },
      rungUpAt: () => {
        const existing = get().saleRungUpAt;
        if (existing) return existing;
        const now = new Date().toISOString();
        set({ saleRungUpAt: now });
        return now;
      },
      setOrderNumber: (text) => set({ orderNumber: trimmedOrNull(text) }),
      clearCart: () => set({ ...INITIAL_CART }),
      newOrder: () => {
        const { branchId, terminalId, employeeId } = get();
        set({ ...INITIAL_CART, branchId, terminalId, employeeId, localOrderId: newLocalOrderId() });
      },
      figures: () => cartFigures(get()),
    }),
    {
      name: CART_KEY,
      version: 1,
      storage: localJson,
      partialize: (s) => {
        const out: Record<string, unknown> = {};
        for (const key of Object.keys(INITIAL_CART)) out[key] = s[key as keyof ActiveCartState];
        return out as unknown as ActiveCartState;
      },
      merge: (saved, current) => ({ ...current, ...restoreCart(saved) }),
    },
  ),
);

/** The order reference of the discount and refund shortcuts. */
export function cartOrderRef(cart: Pick<ActiveCartState, 'serverOrderId' | 'orderId'>): string {
  if (cart.serverOrderId !== null && cart.serverOrderId !== undefined) return String(cart.serverOrderId);
  if (cart.orderId !== null && cart.orderId !== undefined && cart.orderId !== '') return String(cart.orderId);
  return 'current';
}
