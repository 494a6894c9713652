import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { api } from '../api/catalogue';
import { setStaffSessionSource } from '../api/http';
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
  /** The service's id for this person's session at the till, sent with every request. */
  staffSession: string | null;
  loading: boolean;
  error: string | null;
  /** Starts the session of a verified employee (the PIN screen does the verifying). */
  begin(employee: Employee, staffSession?: string | null): void;
  /** Ends it here at once and on the service as well as it can. */
  endSession(): void;
  clearError(): void;
}

export const useEmployeeSession = create<EmployeeSession>()(
  persist(
    (set, get) => ({
      employee: null,
      isActive: false,
      staffSession: null,
      loading: false,
      error: null,
      begin: (employee, staffSession = null) => set({ employee, isActive: true, staffSession, error: null, loading: false }),
      endSession: () => {
        const { staffSession } = get();
        set({ employee: null, isActive: false, staffSession: null, error: null });
        // Best effort: the session is already over here, and the service ends it by itself when idle.
        if (staffSession) void api.endStaffSession(staffSession).catch(() => undefined);
      },
      clearError: () => set({ error: null }),
    }),
    {
      name: 'employee-session',
      version: 0,
      storage: localJson,
      // Without a session the key is left out, so a record from before staff sessions reads the same.
      partialize: ({ employee, isActive, staffSession }) => ({ employee, isActive, staffSession: staffSession ?? undefined }),
    },
  ),
);

setStaffSessionSource(
  () => useEmployeeSession.getState().staffSession,
  // The service ended it (idle or signed out): back to the PIN screen, as after idle sign-out here.
  // Only the till's own session: a used-up approval leaves the person at the till signed in.
  (ended) => {
    if (ended === useEmployeeSession.getState().staffSession) useEmployeeSession.getState().endSession();
  },
);
