import { create } from 'zustand';

interface Overlays {
  commandOpen: boolean;
  helpOpen: boolean;
  toggleCommand(): void;
  setCommand(open: boolean): void;
  toggleHelp(): void;
  setHelp(open: boolean): void;
}

export const useOverlays = create<Overlays>()((set) => ({
  commandOpen: false,
  helpOpen: false,
  toggleCommand: () => set((s) => ({ commandOpen: !s.commandOpen })),
  setCommand: (commandOpen) => set({ commandOpen }),
  toggleHelp: () => set((s) => ({ helpOpen: !s.helpOpen })),
  setHelp: (helpOpen) => set({ helpOpen }),
}));
