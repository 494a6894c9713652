// Cash sales the service did not take when they were paid: they go into the outbox as the
// order's create and its charge, each with the key made when the cashier confirmed, and back
// off until the service takes them.
import { buildEntry, storeEntries, withStaff, type Built } from './outbox';
import { useOfflineOrderQueue, type ParkedEntry, type ParkedSale } from './parkedQueues';
import { backoffMs, recordId } from './rules';
import { now } from './runtime';

export type ParkedAs = { localOrderId: number | null };

/**
 * The outbox entries of a parked sale. `key` names the sale, so parking it twice gives the same
 * entries. The create is tried again after the first back-off; the charge waits for the create.
 */
function entriesOf(sale: ParkedSale, key: string, reason: string | undefined, extra: { saleRef?: string; retries?: number }): { built: Built[]; localOrderId: number | null } {
  const parked = { parked: 1 as const, ...(extra.saleRef !== undefined ? { saleRef: extra.saleRef } : {}) };
  const wait = { retries: extra.retries ?? 1, nextAttemptAt: now() + backoffMs(extra.retries ?? 1) };
  const built: Built[] = [];
  let orderId: number | string | undefined = sale.orderId;
  let localOrderId: number | null = null;
  if (orderId === undefined) {
    const create = buildEntry({
      id: `parked_${key}_order`,
      method: 'post',
      url: '/pos/orders',
      body: sale.order,
      headers: withStaff({ 'Idempotency-Key': sale.idempotencyKey ?? `order-${key}` }),
      lastError: reason,
      extra: { ...parked, ...wait },
    });
    built.push(create);
    localOrderId = create.localId;
    orderId = recordId(create.optimistic) ?? create.localId;
  }
  if (sale.charge) {
    built.push(
      buildEntry({
        id: `parked_${key}_charge`,
        method: 'post',
        url: `/pos/orders/${orderId}/payment`,
        body: sale.charge,
        headers: withStaff({ 'Idempotency-Key': sale.chargeKey ?? `charge-${key}` }),
        lastError: reason,
        // Behind a create it waits for that; alone (the order exists) it backs off itself.
        extra: localOrderId === null ? { ...parked, ...wait } : parked,
      }),
    );
  }
  return { built, localOrderId };
}

/** Parks a sale; its receipt is filed under the returned local order id until the create goes through. */
export async function parkSale(sale: ParkedSale, reason?: string): Promise<ParkedAs> {
  // The charge's key is made afresh at every tap: two sales never share it.
  const key = sale.chargeKey ?? `${sale.idempotencyKey ?? 'sale'}-${now()}`;
  const { built, localOrderId } = entriesOf(sale, key, reason, {});
  await storeEntries(built);
  return { localOrderId };
}

/**
 * Sales an older page parked beside the outbox (or this page, when the database failed it) move
 * into the outbox. Each lands under ids made from its own, so a move cut short and done again
 * adds nothing twice; the entry leaves the old list only once its outbox entries are stored.
 */
export async function adoptParkedSales(): Promise<number> {
  // The list keeps the newest first; the outbox takes them in the order they were made.
  const waiting = [...(useOfflineOrderQueue.getState().entries as ParkedEntry<ParkedSale>[])].reverse();
  let moved = 0;
  for (const entry of waiting) {
    const { built } = entriesOf(entry, entry.id, entry.lastError ?? undefined, {
      ...(entry.saleRef !== undefined && entry.orderId === undefined ? { saleRef: entry.saleRef } : {}),
      retries: Math.max(0, entry.retries),
    });
    // Due at once: it has waited already.
    for (const b of built) delete b.mutation.nextAttemptAt;
    moved += await storeEntries(built);
    useOfflineOrderQueue.getState().markSynced(entry.id);
  }
  return moved;
}
