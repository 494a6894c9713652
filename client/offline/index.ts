// The offline side of the terminal, started once per page.
import { send, setRequestLayer } from '../api/http';
import { setTitleBadge } from '../layout/ScreenFrame';
import { startLocalFirst, SYNCED_EVENT } from './layer';
import { followOnlineFlag } from './online';
import { useOfflineOrderQueue } from './parkedQueues';
import { followOutbox } from './status';
import { SyncBadge } from './SyncBadge';

export { useParkedReplay } from './useParkedReplay';

/** `onSynced` runs after queued writes reached the service (the app refreshes what screens show). */
export function startOffline(onSynced: () => void = () => {}): void {
  startLocalFirst(setRequestLayer, send);
  window.addEventListener(SYNCED_EVENT, onSynced);
  followOnlineFlag(useOfflineOrderQueue);
  followOutbox();
  setTitleBadge(SyncBadge);
}
