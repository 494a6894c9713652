// What "Confirm Split" sends for an order split by seat, and the shares the split screen shows.
import type { CartLine } from '../../sale/cart';

/** One line of the bill being split: its key on the screen and the service's line ids it stands for. */
export interface SplitEntry {
  key: string;
  ids: number[];
}

export type SplitPlan = { ok: true; parts: number; splits: number[][] } | { ok: false; message: string };

export const NOT_SYNCED = 'Sync this order before splitting by item.';
export const TOO_FEW = 'Assign items to at least two splits before confirming.';

/** The cart's lines as split entries: a resumed order's lines stand for its backend lines. */
export const cartEntries = (lines: CartLine[]): SplitEntry[] => lines.map((l) => ({ key: l.lineId, ids: l.orderItemIds ?? [] }));

/** The service's lines of each seat; every entry must stand for lines the service has. */
export function seatPlan(entries: SplitEntry[], seatOf: Record<string, number>, parts: number): SplitPlan {
  if (parts < 2) return { ok: false, message: TOO_FEW };
  const seats: number[][] = Array.from({ length: parts }, () => []);
  for (const entry of entries) {
    if (entry.ids.length === 0 || entry.ids.some((id) => !Number.isInteger(id) || id <= 0)) return { ok: false, message: NOT_SYNCED };
    const seat = Math.min(parts, Math.max(1, seatOf[entry.key] ?? 1));
    for (const id of entry.ids) if (!seats[seat - 1]!.includes(id)) seats[seat - 1]!.push(id);
  }
  const splits = seats.filter((s) => s.length > 0);
  if (splits.length < 2) return { ok: false, message: TOO_FEW };
  return { ok: true, parts, splits };
}

/** The part of a total (tax included) that lines of this weight carry, by their share of all lines. */
export function shareOf(total: number, weight: number, allWeight: number): number {
  return allWeight > 0 ? (total * weight) / allWeight : 0;
}

export const ticketsText = (n: number, local: boolean) => `Split into ${n} ticket${n === 1 ? '' : 's'}${local ? ' (local)' : ''}`;
