/** `prefix` + `length` random base-36 characters. */
export function randomId(prefix: string, length = 8): string {
  let out = '';
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return prefix + out.slice(0, length);
}

export const nonNegative = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) && n > 0 ? n : 0;
};

/** The integer part of a finite number above 0, else 0. */
export const wholeCount = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) && n > 0 ? Math.trunc(n) : 0;
};

export const trimmed = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
