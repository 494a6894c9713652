// Parking a cash sale the service did not take, without loading the database before it is needed.
import { useOfflineOrderQueue, type ParkedSale } from './parkedQueues';

export type { ParkedCharge, ParkedSale } from './parkedQueues';

/**
 * Puts the sale in the outbox; its receipt waits under the returned local order id. Should the
 * database fail, the sale is kept in local storage and moves into the outbox at the next chance.
 */
export async function parkSale(sale: ParkedSale, reason?: string): Promise<{ localOrderId: number | null }> {
  try {
    return await (await import('./parking')).parkSale(sale, reason);
  } catch {
    useOfflineOrderQueue.getState().enqueue(sale);
    return { localOrderId: null };
  }
}
