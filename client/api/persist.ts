import { createJSONStorage } from 'zustand/middleware';

// Every persisted store saves `{state, version}` under its own key, restored synchronously.
export const localJson = createJSONStorage(() => localStorage);

/** Reads a persisted store's state straight from local storage, for code outside the store. */
export function readPersisted<T>(key: string): Partial<T> | null {
  try {
    const raw = localStorage.getItem(key);
    if (!raw) return null;
    const parsed = JSON.parse(raw) as { state?: unknown };
    if (parsed && typeof parsed.state === 'object' && parsed.state !== null) return parsed.state as Partial<T>;
  } catch {
    // unreadable records count as absent
  }
  return null;
}

/** A positive integer from a number or numeric text, fractions cut; anything else is missing. */
export function toPositiveInt(value: unknown): number | null {
  let n: number;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string' && value.trim() !== '') n = Number(value.trim());
  else return null;
  if (!Number.isFinite(n)) return null;
  const whole = Math.trunc(n);
  return whole > 0 ? whole : null;
}
