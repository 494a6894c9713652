import { ChevronRight, ShieldAlert, ShieldCheck } from 'lucide-react';
import { useNavigate } from 'react-router';
import { useCapabilities, type Capabilities } from '../../auth/capabilities';
import { ScreenFrame } from '../../layout/ScreenFrame';
import '../../auth/auth.css';

interface Entry {
  key: string;
  label: string;
  allowed(c: Capabilities): boolean;
  path: string;
  /** The screen it opens asks a manager's PIN for the one action, so a locked entry still leads there. */
  pinOnTheSpot?: boolean;
}

// The void entry opens the orders list in its normal mode: that is where voids are offered, reopen mode has none.
const ENTRIES: Entry[] = [
  { key: 'void', label: 'Void order', allowed: (c) => c.canVoid, path: '/orders', pinOnTheSpot: true },
  { key: 'refund', label: 'Process refund', allowed: (c) => c.canRefund, path: '/refund/current' },
  { key: 'discount', label: 'Apply discount', allowed: (c) => c.canApplyDiscount, path: '/discount/current' },
  { key: 'reopen', label: 'Reopen paid order', allowed: (c) => c.canVoid, path: '/orders?reopen=1', pinOnTheSpot: true },
];

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function ManagerOverrideScreen() {
  const caps = useCapabilities();
  const navigate = useNavigate();
  const who = caps.role.trim() ? capitalised(caps.role.trim()) : 'this operator';
  return (
    <ScreenFrame title="Manager Actions">
      <p className="muted">{`Actions available to ${who}. Locked actions require a manager to sign in.`}</p>
      <ul className="override-list">
        {ENTRIES.map((entry) => {
          const open = entry.allowed(caps);
          return (
            <li key={entry.key}>
              <button type="button" className="override-entry" disabled={!open && !entry.pinOnTheSpot} onClick={() => navigate(entry.path)}>
                {open ? (
                  <ShieldCheck className="mark-ok" size={20} aria-label="Available" />
                ) : (
                  <ShieldAlert className="mark-locked" size={20} aria-label="Locked" />
                )}
                <span className="label">{entry.label}</span>
                {!open && entry.pinOnTheSpot ? <span className="muted">Manager PIN</span> : null}
                {open || entry.pinOnTheSpot ? <ChevronRight size={18} aria-hidden="true" /> : null}
              </button>
            </li>
          );
        })}
      </ul>
    </ScreenFrame>
  );
}
