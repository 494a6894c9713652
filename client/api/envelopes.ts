// Readers for the service's answers, which have no common envelope.
import { toSnakeKey } from './keys';
import { toPositiveInt } from './persist';

export const LIST_KEYS = [
  'orders', 'heldOrders', 'tables', 'items', 'products', 'customers', 'giftCards', 'cards', 'modifiers',
  'groups', 'combos', 'inventory', 'locations', 'terminals', 'users', 'roster', 'sessions', 'receipts',
] as const;

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);

function listUnder(record: Rec, keys: readonly string[]): unknown[] | undefined {
  for (const key of keys) {
    const value = record[key] ?? record[toSnakeKey(key)];
    if (Array.isArray(value)) return value;
  }
  return undefined;
}

/**
 * The list in an answer: bare, under a resource key, under `data`, or under `data.<key>` / `data.data`.
 * `keys` narrows the resource keys looked for (all known keys by default).
 */
export function readList<T = unknown>(answer: unknown, keys: readonly string[] = LIST_KEYS): T[] {
  if (Array.isArray(answer)) return answer as T[];
  if (!isRecord(answer)) return [];
  const direct = listUnder(answer, keys) ?? listUnder(answer, ['data']);
  if (direct) return direct as T[];
  const data = answer.data;
  if (isRecord(data)) return (listUnder(data, keys) ?? listUnder(data, ['data']) ?? []) as T[];
  return [];
}

/**
 * The id of a created record: `id`, `<resource>Id`, or the same under `<resource>` or `data`,
 * as a positive integer (null when there is none).
 */
export function readId(answer: unknown, resource: string): number | null {
  const idKeys = ['id', `${resource}Id`, `${resource}_id`];
  const direct = (r: Rec): number | null => {
    for (const key of idKeys) {
      const id = toPositiveInt(r[key]);
      if (id !== null) return id;
    }
    return null;
  };
  if (!isRecord(answer)) return null;
  const top = direct(answer);
  if (top !== null) return top;
  for (const key of [resource, 'data']) {
    const nested = answer[key];
    if (isRecord(nested)) {
      const id = direct(nested) ?? (isRecord(nested[resource]) ? direct(nested[resource] as Rec) : null);
      if (id !== null) return id;
    }
  }
  return null;
}
