import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../api/persist';
import { nonNegative, randomId } from '../api/values';

export type CashMovementType = 'sale' | 'refund' | 'drop' | 'paid_out' | 'paid_in';

export interface CashMovement {
  id: string;
  type: CashMovementType;
  amount: number;
  reason: string;
  at: string;
}

interface CashDrawer {
  openingFloat: number;
  movements: CashMovement[];
  opened: boolean;
  openDrawer(amount: number): void;
  closeDrawer(): void;
  cashDrop(amount: number, reason: string): void;
  paidOut(amount: number, reason: string): void;
  paidIn(amount: number, reason: string): void;
  recordCashSale(amount: number, reason: string): void;
  recordCashRefund(amount: number, reason: string): void;
  expectedCash(): number;
}

const SIGN: Record<CashMovementType, 1 | -1> = { sale: 1, paid_in: 1, refund: -1, drop: -1, paid_out: -1 };

export function expectedCash(openingFloat: number, movements: CashMovement[]): number {
  return movements.reduce((sum, m) => sum + SIGN[m.type] * m.amount, openingFloat);
}

export const useCashDrawer = create<CashDrawer>()(
  persist(
    (set, get) => {
      const record = (type: CashMovementType) => (amount: number, reason: string) =>
        set({
          movements: [{ id: randomId('mv_'), type, amount: nonNegative(amount), reason, at: new Date().toISOString() }, ...get().movements],
        });
      return {
        openingFloat: 0,
        movements: [],
        opened: false,
        openDrawer: (amount) => set({ openingFloat: nonNegative(amount), opened: true, movements: [] }),
        closeDrawer: () => set({ opened: false }),
        cashDrop: record('drop'),
        paidOut: record('paid_out'),
        paidIn: record('paid_in'),
        recordCashSale: record('sale'),
        recordCashRefund: record('refund'),
        expectedCash: () => expectedCash(get().openingFloat, get().movements),
      };
    },
    {
      name: 'pos-cash-drawer',
      version: 0,
      storage: localJson,
      partialize: ({ openingFloat, movements, opened }) => ({ openingFloat, movements, opened }),
    },
  ),
);
