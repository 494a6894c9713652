import { useEffect } from 'react';
import { nextParkedRetryIn, replayParked } from './parked';
import { refreshOnlineFlag, RECONNECTED_EVENT } from './online';
import { useOfflineOrderQueue } from './parkedQueues';

/** While the working terminal is shown: replays parked work whenever the till is online, failed entries after their back-off. */
export function useParkedReplay(): void {
  const online = useOfflineOrderQueue((s) => s.online);
  useEffect(() => {
    refreshOnlineFlag(useOfflineOrderQueue);
  }, []);
  useEffect(() => {
    if (!online) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let live = true;
    const run = async () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      try {
        await replayParked();
      } catch {
        // each entry records its own failure
      }
      const wait = nextParkedRetryIn();
      if (live && wait !== null) timer = setTimeout(() => void run(), Math.max(wait, 250));
    };
    void run();
    const onReconnected = () => void run();
    window.addEventListener(RECONNECTED_EVENT, onReconnected);
    return () => {
      live = false;
      if (timer !== null) clearTimeout(timer);
      window.removeEventListener(RECONNECTED_EVENT, onReconnected);
    };
  }, [online]);
}
