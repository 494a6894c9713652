import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../persist';

// The cart's lines and operations belong to the sale screen; the shell needs its
// context and the references the keyboard shortcuts read.
export interface ActiveCartState {
  localOrderId: string | null;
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
  items: unknown[];
  orderDiscount: unknown;
  tipAmount: number;
  payments: unknown[];
  notes: string;
  kitchenNotes: string;
  isHeld: boolean;
  holdLabel: string;
  orderId: string | number | null;
}

interface ActiveCartActions {
  setContext(branchId: number | null, terminalId: number | null, employeeId: number | null): void;
}

export const INITIAL_CART: ActiveCartState = {
  localOrderId: null,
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
};

export const useActiveCart = create<ActiveCartState & ActiveCartActions>()(
  persist(
    (set) => ({
      ...INITIAL_CART,
      setContext: (branchId, terminalId, employeeId) =>
        branchId !== null && terminalId !== null && employeeId !== null
          ? set({ branchId, terminalId, employeeId })
          : set({ branchId: null, terminalId: null, employeeId: null }),
    }),
    {
      name: 'pos-active-cart',
      version: 1,
      storage: localJson,
      partialize: (s) => {
        const out: Record<string, unknown> = {};
        for (const key of Object.keys(INITIAL_CART)) out[key] = s[key as keyof ActiveCartState];
        return out as unknown as ActiveCartState;
      },
    },
  ),
);

/** The order reference of the discount and refund shortcuts. */
export function cartOrderRef(cart: Pick<ActiveCartState, 'serverOrderId' | 'orderId'>): string {
  if (cart.serverOrderId !== null && cart.serverOrderId !== undefined) return String(cart.serverOrderId);
  if (cart.orderId !== null && cart.orderId !== undefined && cart.orderId !== '') return String(cart.orderId);
  return 'current';
}
