import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../api/persist';

export const THEMES = [
  { name: 'dark', label: 'Landing dark' },
  { name: 'light', label: 'Light' },
  { name: 'midnight', label: 'Midnight' },
  { name: 'slate', label: 'Slate' },
  { name: 'aurora', label: 'Aurora' },
] as const;

export type ThemeName = (typeof THEMES)[number]['name'];

export function validTheme(value: unknown): ThemeName {
  return THEMES.some((t) => t.name === value) ? (value as ThemeName) : 'dark';
}

/** The header toggle: light goes dark, every other theme goes light. */
export const toggledTheme = (theme: ThemeName): ThemeName => (theme === 'light' ? 'dark' : 'light');

interface ThemeStore {
  theme: ThemeName;
  /** The service's default theme as last applied here. */
  serviceTheme: ThemeName | null;
  setTheme(theme: unknown): void;
  toggle(): void;
  applyServiceTheme(theme: unknown): void;
}

export const useTheme = create<ThemeStore>()(
  persist(
    (set, get) => ({
      theme: 'dark',
      serviceTheme: null,
      setTheme: (theme) => set({ theme: validTheme(theme) }),
      toggle: () => set({ theme: toggledTheme(get().theme) }),
      // The service's theme is a default: it wins when it changes, not on every start,
      // so a theme chosen at the till survives a restart.
      applyServiceTheme: (theme) => {
        const next = validTheme(theme);
        if (next !== get().serviceTheme) set({ theme: next, serviceTheme: next });
      },
    }),
    {
      name: 'theme-store',
      version: 0,
      storage: localJson,
      partialize: ({ theme, serviceTheme }) => ({ theme, serviceTheme }),
      merge: (saved, current) => {
        const s = (saved ?? {}) as { theme?: unknown; serviceTheme?: unknown };
        return { ...current, theme: validTheme(s.theme), serviceTheme: s.serviceTheme ? validTheme(s.serviceTheme) : null };
      },
    },
  ),
);

const BASE_VARIABLES: Record<string, string> = {
  '--primary-color': '#151515',
  '--secondary-color': '#dc004e',
  '--success-color': '#2e7d32',
  '--warning-color': '#ed6c02',
  '--error-color': '#d32f2f',
  '--info-color': '#0288d1',
  '--font-family': '"Inter", system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif',
};

export function applyBaseStyleVariables(root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(BASE_VARIABLES)) root.style.setProperty(name, value);
}
