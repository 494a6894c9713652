// What the layer's parts share within a page: the send that reaches the service, the clock,
// window events, and the work started in the background.
import type { ApiRequest, ApiResult } from '../api/http';

export type Send = (request: ApiRequest) => Promise<ApiResult<unknown>>;
export type Rec = Record<string, unknown>;

const state: { direct: Send | null; now: () => number } = { direct: null, now: () => Date.now() };

export const now = (): number => state.now();

/** For tests: a fixed clock. */
export function setClock(clock: () => number): void {
  state.now = clock;
}

/** The send replays go through: the first one the layer saw, unless tests set another. */
export const directSend = (): Send | null => state.direct;
export function adoptSend(send: Send): void {
  state.direct ??= send;
}

/** 128 random bits as hex; `crypto.randomUUID` is missing on a page served over plain http from a LAN address. */
export function randomKey(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Local bookkeeping must never fail the call it follows. */
export async function quietly(work: () => Promise<unknown>): Promise<void> {
  try {
    await work();
  } catch {
    // an unavailable database costs the local copy, not the sale
  }
}

// Work the page starts and does not wait for: its failure (a closed database) is nobody's
// rejection, and tests can wait for it to end before they swap the database.
const started = new Set<Promise<unknown>>();
export function inBackground(work: () => Promise<unknown>): void {
  const p: Promise<unknown> = work()
    .catch(() => undefined)
    .finally(() => started.delete(p));
  started.add(p);
}

export const backgroundWork = (): Promise<unknown>[] => [...started];
export const hasBackgroundWork = (): boolean => started.size > 0;

export const emit = (name: string, detail?: unknown): void => {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(name, { detail }));
};

/** For tests: another send (or none) and the real clock. */
export function resetRuntime(send: Send | null): void {
  state.direct = send;
  state.now = () => Date.now();
}
