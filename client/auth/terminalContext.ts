import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson, toPositiveInt } from '../api/persist';

interface TerminalContext {
  locationId: number | null;
  terminalId: number | null;
  setContext(locationId: unknown, terminalId: unknown): void;
  clear(): void;
}

export const useTerminalContext = create<TerminalContext>()(
  persist(
    (set) => ({
      locationId: null,
      terminalId: null,
      setContext: (locationId, terminalId) => {
        const location = toPositiveInt(locationId);
        const terminal = toPositiveInt(terminalId);
        // Both or neither: half a binding is no binding.
        if (location === null || terminal === null) set({ locationId: null, terminalId: null });
        else set({ locationId: location, terminalId: terminal });
      },
      clear: () => set({ locationId: null, terminalId: null }),
    }),
    {
      name: 'pos-terminal-context',
      version: 0,
      storage: localJson,
      partialize: ({ locationId, terminalId }) => ({ locationId, terminalId }),
    },
  ),
);
