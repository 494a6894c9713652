import { useEffect } from 'react';
import { api } from '../api/catalogue';
import { useTerminalContext } from './terminalContext';

export const HEARTBEAT_MS = 60000;

/** Tells the service this terminal is alive: at once, then every minute; a beat never overlaps the last. */
export function useHeartbeat(): void {
  const terminalId = useTerminalContext((s) => s.terminalId);
  useEffect(() => {
    if (terminalId === null) return;
    let running = false;
    const beat = () => {
      if (running) return;
      running = true;
      Promise.resolve()
        .then(() => api.heartbeat(terminalId))
        .catch(() => {})
        .finally(() => {
          running = false;
        });
    };
    beat();
    const timer = setInterval(beat, HEARTBEAT_MS);
    return () => clearInterval(timer);
  }, [terminalId]);
}
