// The offline side of the terminal, started once per page. The layer and its database load
// in their own chunk right after start, so the first screen does not wait for them.
import { lazy, Suspense, createElement } from 'react';
import { send, setRequestLayer, type RequestLayer } from '../api/http';
import { setTitleBadge } from '../layout/ScreenFrame';
import { SYNCED_EVENT } from './events';
import { followOnlineFlag } from './online';
import { useOfflineOrderQueue } from './parkedQueues';


const loadLayer = () => import('./layer');
const LazyBadge = lazy(() => import('./SyncBadge'));

function TitleBadge() {
  return createElement(Suspense, { fallback: null }, createElement(LazyBadge));
}

/** `onSynced` runs after queued writes reached the service (the app refreshes what screens show). */
export function startOffline(onSynced: () => void = () => {}): void {
  const layer: RequestLayer = async (req, next) => (await loadLayer()).localFirst(req, next);
  setRequestLayer(layer);
  window.addEventListener(SYNCED_EVENT, onSynced);
  followOnlineFlag(useOfflineOrderQueue);
  setTitleBadge(TitleBadge);
  void loadLayer().then(async (l) => {
    l.startLocalFirst(send);
    (await import('./status')).followOutbox();
  });
}
