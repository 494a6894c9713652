// The till's online flag. It is kept in the offline order queue's store (persisted with it, so a
// restart first shows the last known state); this module keeps it following the browser.
export const browserOnline = (): boolean => typeof navigator === 'undefined' || navigator.onLine !== false;

export const RECONNECTED_EVENT = 'halvo-offline-queue-reconnected';

export interface OnlineFlagStore {
  getState(): { online: boolean; entries: readonly { status: string }[] };
  setState(partial: { online: boolean }): void;
}

/** Sets the flag from the browser now (the working terminal does this when it mounts). */
export function refreshOnlineFlag(store: OnlineFlagStore): void {
  const online = browserOnline();
  if (store.getState().online !== online) store.setState({ online });
}

/** Makes the flag follow the window's `online`/`offline` events; returns the undo. */
export function followOnlineFlag(store: OnlineFlagStore): () => void {
  const up = () => {
    store.setState({ online: true });
    const count = store.getState().entries.filter((e) => e.status === 'pending').length;
    if (count > 0) window.dispatchEvent(new CustomEvent(RECONNECTED_EVENT, { detail: { count } }));
  };
  const down = () => store.setState({ online: false });
  window.addEventListener('online', up);
  window.addEventListener('offline', down);
  return () => {
    window.removeEventListener('online', up);
    window.removeEventListener('offline', down);
  };
}
