// The local-first request layer: every catalogue call passes through here. Reads keep their
// last answer for when the service is away (cache); writes that can wait go to the outbox with
// an answer built on the spot, and are replayed in order, each with the idempotency key it was
// queued with, once the service answers again (replay).
import type { ApiRequest, ApiResult } from '../api/http';
import { read } from './cache';
import { SYNC_EVENT } from './events';
import { pruneJournal } from './journal';
import { browserOnline } from './online';
import { write } from './outbox';
import { adoptParkedSales } from './parking';
import { cancelTimedReplay, recoverInterrupted, replayIdle, replayOutbox, resetReplay } from './replay';
import { backgroundWork, hasBackgroundWork, inBackground, resetRuntime, adoptSend, type Send } from './runtime';

export { applyPlan, CACHED_LIST_MAX, OFFLINE_NO_COPY } from './cache';
export { JOURNAL_MAX_AGE_MS, JOURNAL_MAX_ENTRIES, pruneJournal, SNAPSHOTS_KEPT } from './journal';
export { serverIdsOf } from './localIds';
export { NEEDS_CONNECTION } from './outbox';
export { adoptParkedSales, parkSale } from './parking';
export { recoverInterrupted, replayIdle, replayOutbox, retryMutation, WAITS_FOR_EARLIER } from './replay';
export { setClock } from './runtime';
export type { JournalStatus } from './db';

/** The request layer the catalogue sits on. */
export function localFirst(req: ApiRequest, send: Send): Promise<ApiResult<unknown>> {
  adoptSend(send);
  return req.method === 'GET' ? read(req, send) : write(req, send);
}

let installed = false;

/** Sales parked beside the outbox join it, then the outbox goes. */
async function catchUp(): Promise<void> {
  await adoptParkedSales().catch(() => 0);
  await replayOutbox();
}

/** Starts the replays once per page (the layer itself is put in place by the caller). */
export function startLocalFirst(send: Send): void {
  if (installed) return;
  installed = true;
  adoptSend(send);
  const kick = () => inBackground(catchUp);
  window.addEventListener('online', kick);
  window.addEventListener(SYNC_EVENT, kick);
  void (async () => {
    try {
      await recoverInterrupted();
      await adoptParkedSales();
      await pruneJournal();
    } catch {
      // An unavailable database leaves calls going straight through the layer's fallbacks.
    }
    setTimeout(() => {
      if (browserOnline()) kick();
    }, 500);
  })();
}

/** For tests: cancels the next timed pass and waits until nothing the layer started still uses the database. */
export async function layerSettled(): Promise<void> {
  let running = cancelTimedReplay();
  // A pass that ends may arrange the next one.
  while (hasBackgroundWork() || running) {
    await Promise.allSettled([...backgroundWork(), replayIdle()]);
    running = cancelTimedReplay();
  }
}

/** For tests: forget the page's replay state. */
export function resetLayerForTests(send: Send | null = null): void {
  resetRuntime(send);
  resetReplay();
}
