// What "Confirm Split" sends for a backend order split by seat.
import type { CartLine } from '../pos';

export type SplitPlan = { ok: true; parts: number; splits: number[][] } | { ok: false; message: string };

export const NOT_SYNCED = 'Sync this order before splitting by item.';
export const TOO_FEW = 'Assign items to at least two splits before confirming.';

/** The backend lines of each seat; every cart line must stand for backend lines. */
export function seatPlan(lines: CartLine[], seatOf: Record<string, number>, parts: number): SplitPlan {
  if (parts < 2) return { ok: false, message: TOO_FEW };
  const seats: number[][] = Array.from({ length: parts }, () => []);
  for (const line of lines) {
    const ids = line.orderItemIds ?? [];
    if (ids.length === 0 || ids.some((id) => !Number.isInteger(id) || id <= 0)) return { ok: false, message: NOT_SYNCED };
    const seat = Math.min(parts, Math.max(1, seatOf[line.lineId] ?? 1));
    for (const id of ids) if (!seats[seat - 1]!.includes(id)) seats[seat - 1]!.push(id);
  }
  const splits = seats.filter((s) => s.length > 0);
  if (splits.length < 2) return { ok: false, message: TOO_FEW };
  return { ok: true, parts, splits };
}

export const ticketsText = (n: number, local: boolean) => `Split into ${n} ticket${n === 1 ? '' : 's'}${local ? ' (local)' : ''}`;
