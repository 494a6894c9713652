// The offline side of the terminal, started once per page.
import { send, setRequestLayer } from '../api/http';
import { setTitleBadge } from '../layout/ScreenFrame';
import { startLocalFirst } from './layer';
import { followOnlineFlag } from './online';
import { useOfflineOrderQueue } from './parkedQueues';
import { followOutbox } from './status';
import { SyncBadge } from './SyncBadge';

export { useParkedReplay } from './useParkedReplay';

export function startOffline(): void {
  startLocalFirst(setRequestLayer, send);
  followOnlineFlag(useOfflineOrderQueue);
  followOutbox();
  setTitleBadge(SyncBadge);
}
