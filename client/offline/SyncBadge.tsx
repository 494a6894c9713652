import { useState, useSyncExternalStore } from 'react';
import { describeEntry, PARKED_LABELS } from './describe';
import { SYNC_EVENT } from './events';
import { retryMutation } from './layer';
import { parkedEntryCount, parkedItems, subscribeParked } from './parked';
import { replayParkedWork, retryParkedNow } from './parkedReplay';
import { useOfflineOrderQueue } from './parkedQueues';
import { useOutbox, type OutboxItem } from './status';

/** Queued writes and parked work not yet on the service. */
export function usePendingCount(): number {
  const parked = useSyncExternalStore(subscribeParked, parkedEntryCount);
  const outbox = useOutbox((s) => s.items.length);
  return parked + outbox;
}

export default function SyncBadge() {
  const online = useOfflineOrderQueue((s) => s.online);
  const count = usePendingCount();
  const [open, setOpen] = useState(false);
  if (online && count === 0) return null;
  const label = online ? `${count} pending sync` : 'Offline';
  return (
    <>
      <button
        type="button"
        className={`offline-badge${online ? ' pending' : ''}`}
        aria-haspopup="dialog"
        aria-label={online ? `${label}: show what is waiting` : `Offline, ${count} waiting: show what is waiting`}
        onClick={() => setOpen(true)}
      >
        <span className="dot" aria-hidden="true" /> {label}
      </button>
      {open ? <WaitingList online={online} onClose={() => setOpen(false)} /> : null}
    </>
  );
}

interface Row {
  key: string;
  what: string;
  state: 'waiting' | 'sending' | 'stuck';
  reason: string | null;
  tries: number;
  retry?: () => void;
}

function outboxRow(m: OutboxItem): Row {
  const stuck = m.status === 'failed';
  return {
    key: m.id,
    what: describeEntry(m),
    state: m.status === 'syncing' ? 'sending' : stuck ? 'stuck' : 'waiting',
    reason: m.lastError ?? null,
    tries: m.retries,
    ...(stuck ? { retry: () => void retryMutation(m.id) } : {}),
  };
}

const STATE_TEXT = { waiting: 'Waiting', sending: 'Sending', stuck: 'Stuck' } as const;

function WaitingList({ online, onClose }: { online: boolean; onClose(): void }) {
  const items = useOutbox((s) => s.items);
  useSyncExternalStore(subscribeParked, parkedEntryCount);
  const parked: Row[] = parkedItems().map((p) => ({
    key: p.id,
    what: `${PARKED_LABELS[p.kind]} (parked)`,
    state: p.status === 'failed' ? 'stuck' : p.status === 'syncing' ? 'sending' : 'waiting',
    reason: p.lastError,
    tries: p.retries,
    ...(p.status === 'failed' ? { retry: () => void retryParkedNow(p.id) } : {}),
  }));
  const rows = [...items.map(outboxRow), ...parked];
  const stuck = rows.filter((r) => r.state === 'stuck').length;
  const syncNow = () => {
    window.dispatchEvent(new Event(SYNC_EVENT));
    void replayParkedWork();
  };
  return (
    <div className="overlay" onClick={onClose}>
      <div className="dialog sync-list" role="dialog" aria-modal="true" aria-label="Waiting to sync" onClick={(e) => e.stopPropagation()}>
        <h2>Waiting to sync</h2>
        <p className="muted">
          {online ? 'These reach the service in the order they were made.' : 'The till is offline. These are kept here and sent when the connection returns.'}
          {stuck > 0 ? ` ${stuck} ${stuck === 1 ? 'is' : 'are'} stuck: the reason is shown; nothing is dropped.` : ''}
        </p>
        {rows.length === 0 ? (
          <p>Nothing is waiting.</p>
        ) : (
          <ul className="sync-rows">
            {rows.map((r) => (
              <li key={r.key} className={`sync-row ${r.state}`}>
                <div className="sync-row-main">
                  <span className="sync-what">{r.what}</span>
                  <span className={`sync-state ${r.state}`}>{STATE_TEXT[r.state]}</span>
                </div>
                {r.reason ? <p className="sync-reason">{r.reason}</p> : null}
                {r.retry ? (
                  <button type="button" className="button" onClick={r.retry} disabled={!online}>
                    Try again
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
        )}
        <div className="dialog-buttons">
          <button type="button" className="button" onClick={syncNow} disabled={!online}>
            Sync now
          </button>
          <button type="button" className="button primary" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
