import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../api/persist';

export interface EmployeeCapabilities {
  canVoid: boolean;
  canRefund: boolean;
  canOpenDrawer: boolean;
  canApplyDiscount: boolean;
  maxDiscountPct: number;
}

export interface Employee {
  id: string;
  posUserId: string;
  locationId: number;
  name: string;
  role: string;
  capabilities: EmployeeCapabilities;
}

interface EmployeeSession {
  employee: Employee | null;
  isActive: boolean;
  loading: boolean;
  error: string | null;
  /** Starts the session of a verified employee (the PIN screen does the verifying). */
  begin(employee: Employee): void;
  endSession(): void;
  clearError(): void;
}

export const useEmployeeSession = create<EmployeeSession>()(
  persist(
    (set) => ({
      employee: null,
      isActive: false,
      loading: false,
      error: null,
      begin: (employee) => set({ employee, isActive: true, error: null, loading: false }),
      endSession: () => set({ employee: null, isActive: false, error: null }),
      clearError: () => set({ error: null }),
    }),
    {
      name: 'employee-session',
      version: 0,
      storage: localJson,
      partialize: ({ employee, isActive }) => ({ employee, isActive }),
    },
  ),
);
