// Key conversion between the client's camelCase and the service's snake_case.

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object') return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

export function toSnakeKey(key: string): string {
  return key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
}

// Answers repeat the same few keys thousands of times (a large menu), so each is converted once.
const camelCache = new Map<string, string>();

export function toCamelKey(key: string): string {
  if (!key.includes('_')) return key;
  let camel = camelCache.get(key);
  if (camel === undefined) {
    camel = key.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
    if (camelCache.size < 4096) camelCache.set(key, camel);
  }
  return camel;
}

function convert(value: unknown, rename: (key: string) => string): unknown {
  if (Array.isArray(value)) return value.map((v) => convert(v, rename));
  // Dates, form data and other class instances pass through untouched.
  if (!isPlainObject(value)) return value;
  const out: Record<string, unknown> = {};
  for (const k of Object.keys(value)) out[rename(k)] = convert(value[k], rename);
  return out;
}

export const snakeKeys = <T = unknown>(value: unknown): T => convert(value, toSnakeKey) as T;
export const camelKeys = <T = unknown>(value: unknown): T => convert(value, toCamelKey) as T;
