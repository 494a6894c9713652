import { ShieldCheck } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { BrandMark } from '../../layout/BrandMark';
import { useEmployeeSession } from '../../auth/employeeSession';
import { useTerminalContext } from '../../auth/terminalContext';
import { toast } from '../../layout/toast';
import { clientMessage, readRoster, type RosterEntry } from '../../auth/records';
import { authenticatePin } from '../../auth/session';
import { ApprovalNeededError, setFirstPin, type FirstPinApproval as Approval } from '../../auth/firstPin';
import { FirstPinApproval } from '../../auth/FirstPinApproval';
import { Spinner } from '../../layout/components/Spinner';
import { AccountActions } from './AccountActions';
import '../../auth/auth.css';

type View = 'roster' | 'enter' | 'setup';
type Busy = null | 'verify' | 'setup';
interface Buffers {
  first: string;
  second: string;
}

const PIN_LENGTH = 4;
const SHAKE_MS = 500;
const REVEAL_MS = 900;
const EMPTY: Buffers = { first: '', second: '' };
const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '', '0', 'Delete'];

function useRoster(locationId: number | null) {
  const [roster, setRoster] = useState<RosterEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (locationId === null) return;
    let live = true;
    setLoading(true);
    setFailed(false);
    unwrap(api.getLocationRoster(locationId))
      .then((answer) => live && setRoster(readRoster(answer)))
      .catch(() => live && setFailed(true))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [locationId, attempt]);
  return { roster, loading, failed, retry: () => setAttempt((n) => n + 1) };
}

export function StaffPinScreen() {
  const locationId = useTerminalContext((s) => s.locationId);
  const error = useEmployeeSession((s) => s.error);
  const { roster, loading, failed, retry } = useRoster(locationId);

  const [view, setView] = useState<View>('roster');
  const [person, setPerson] = useState<RosterEntry | null>(null);
  const [buffers, setBuffersState] = useState<Buffers>(EMPTY);
  const [busy, setBusyState] = useState<Busy>(null);
  const [shaking, setShaking] = useState(false);
  const [revealed, setRevealed] = useState(false);
  const [approval, setApproval] = useState<{ who: RosterEntry; pin: string; reason: string } | null>(null);

  // Refs carry the truth between quick key presses, ahead of the next render.
  const buffersRef = useRef<Buffers>(EMPTY);
  const busyRef = useRef<Busy>(null);
  const mounted = useRef(true);
  const shakeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const revealTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const setBuffers = (next: Buffers) => {
    buffersRef.current = next;
    setBuffersState(next);
  };
  const setBusy = (next: Busy) => {
    busyRef.current = next;
    setBusyState(next);
  };
  const shake = () => {
    clearTimeout(shakeTimer.current);
    setShaking(true);
    shakeTimer.current = setTimeout(() => setShaking(false), SHAKE_MS);
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(shakeTimer.current);
      clearTimeout(revealTimer.current);
    };
  }, []);

  const choose = (entry: RosterEntry) => {
    useEmployeeSession.getState().clearError();
    setBuffers(EMPTY);
    setRevealed(false);
    setPerson(entry);
    setView(entry.hasPin ? 'enter' : 'setup');
  };

  const back = () => {
    if (busyRef.current) return;
    useEmployeeSession.getState().clearError();
    setBuffers(EMPTY);
    setPerson(null);
    setView('roster');
  };

  const verify = async (who: RosterEntry, pin: string) => {
    if (locationId === null) return;
    setBusy('verify');
    try {
      await authenticatePin(locationId, who.userId, pin);
    } catch {
      if (!mounted.current) return;
      shake();
      setBuffers(EMPTY);
    } finally {
      if (mounted.current) setBusy(null);
    }
  };

  const setUp = async (who: RosterEntry, pin: string) => {
    if (locationId === null) return;
    setBusy('setup');
    try {
      await setFirstPin(locationId, who, pin);
      await authenticatePin(locationId, who.userId, pin);
    } catch (err) {
      if (!mounted.current) return;
      // Stays busy (the keypad off) while a manager or the account holder approves.
      if (err instanceof ApprovalNeededError) return setApproval({ who, pin, reason: err.message });
      toast.error(clientMessage(err, 'Could not set PIN'));
      setBuffers(EMPTY);
    }
    if (mounted.current) setBusy(null);
  };

  const approve = async (granted: Approval) => {
    if (locationId === null || !approval) return;
    await setFirstPin(locationId, approval.who, approval.pin, granted);
    if (!mounted.current) return;
    setApproval(null);
    setBusy(null);
    await authenticatePin(locationId, approval.who.userId, approval.pin).catch(() => undefined);
  };

  const cancelApproval = () => {
    setApproval(null);
    setBuffers(EMPTY);
    setBusy(null);
  };

  const press = (key: string) => {
    if (busyRef.current || view === 'roster' || !person) return;
    useEmployeeSession.getState().clearError();
    if (key === 'Escape') return back();
    const { first, second } = buffersRef.current;
    const confirming = view === 'setup' && first.length === PIN_LENGTH;
    const current = confirming ? second : first;
    let next = current;
    if (key === 'Delete') next = current.slice(0, -1);
    else if (/^[0-9]$/.test(key) && current.length < PIN_LENGTH) next = current + key;
    else return;
    const updated = confirming ? { first, second: next } : { first: next, second };
    setBuffers(updated);
    if (view === 'setup') {
      setRevealed(true);
      clearTimeout(revealTimer.current);
      revealTimer.current = setTimeout(() => mounted.current && setRevealed(false), REVEAL_MS);
    }
    if (next.length !== PIN_LENGTH || next === current) return;
    if (view === 'enter') void verify(person, next);
    else if (confirming) {
      if (updated.first !== updated.second) {
        shake();
        setBuffers({ first: updated.first, second: '' });
        toast.error('PINs do not match');
      } else void setUp(person, updated.first);
    }
  };

  const pressRef = useRef(press);
  pressRef.current = press;
  const onKey = useCallback((e: KeyboardEvent) => {
    const map: Record<string, string> = { Backspace: 'Delete', Escape: 'Escape' };
    const key = /^[0-9]$/.test(e.key) ? e.key : map[e.key];
    if (!key || e.target instanceof HTMLInputElement) return;
    e.preventDefault();
    pressRef.current(key);
  }, []);
  useEffect(() => {
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onKey]);

  if (view === 'roster' || !person) {
    return (
      <div className="full-screen-view staff-pin">
        <BrandMark suffix="POS" />
        <h1>Who's working?</h1>
        <p className="muted">Tap your name to sign in</p>
        {loading ? (
          <Spinner />
        ) : failed ? (
          <p className="field-error" role="alert">
            Unable to load the staff list. Check your connection and try again.{' '}
            <button type="button" className="link-button" onClick={retry}>
              Retry
            </button>
          </p>
        ) : roster.length === 0 ? (
          <div className="centred-notice">
            <p>No staff assigned to this location yet.</p>
            <p className="muted">Ask your manager to assign you to this location in the dashboard.</p>
          </div>
        ) : (
          <ul className={`roster-grid${roster.length === 1 ? ' single' : ''}`} aria-label="Staff">
            {roster.map((entry) => (
              <li key={entry.userId}>
                <button type="button" className="roster-card" onClick={() => choose(entry)}>
                  <span className="disc" aria-hidden="true">
                    {entry.name.charAt(0).toUpperCase()}
                  </span>
                  <span className="roster-name">{entry.name}</span>
                  <span className="roster-role muted">
                    {entry.hasPin ? (
                      <>
                        {entry.isManager ? <ShieldCheck size={14} aria-label="Manager" /> : null}
                        {entry.posRole || 'staff'}
                      </>
                    ) : (
                      'Set up PIN'
                    )}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
        <AccountActions terminal />
      </div>
    );
  }

  const confirming = view === 'setup' && buffers.first.length === PIN_LENGTH;
  const shown = confirming ? buffers.second : buffers.first;
  let heading: string;
  let line: string;
  if (busy === 'verify') [heading, line] = ['Verifying PIN', 'Checking your PIN'];
  else if (busy === 'setup') [heading, line] = ['Setting up PIN', 'Saving this PIN and signing you in'];
  else if (view === 'enter') [heading, line] = [`Hi ${person.name.split(' ')[0]}`, 'Enter your PIN'];
  else if (confirming) [heading, line] = ['Confirm your PIN', 'Re-enter to confirm'];
  else [heading, line] = ['Create your PIN', 'Pick a 4-digit PIN for this location'];
  const red = view === 'enter' && Boolean(error);

  return (
    <div className="full-screen-view staff-pin">
      {busy ? null : (
        <button type="button" className="link-button back-link" onClick={back}>
          Back
        </button>
      )}
      <h1>{heading}</h1>
      <p className="muted">{line}</p>
      {approval ? (
        <FirstPinApproval
          reason={approval.reason}
          // A manager's PIN vouches only for staff below a manager; the rest need the account password.
          managers={approval.who.isManager ? [] : roster.filter((m) => m.isManager && m.hasPin && m.userId !== approval.who.userId)}
          onApprove={approve}
          onCancel={cancelApproval}
        />
      ) : null}
      {busy ? (
        <Spinner />
      ) : (
        <>
          <div className={`pin-boxes${shaking ? ' shake' : ''}${red ? ' error' : ''}`} data-testid="pin-boxes" aria-label="PIN">
            {Array.from({ length: PIN_LENGTH }, (_, i) => (
              <span key={i} className={`pin-box${i < shown.length ? ' filled' : ''}`}>
                {i < shown.length ? (view === 'setup' && revealed ? shown[i] : '•') : ''}
              </span>
            ))}
          </div>
          {error ? (
            <p className="field-error" role="alert">
              {error}
            </p>
          ) : null}
          <div className="keypad">
            {KEYS.map((key, i) =>
              key === '' ? (
                <span key={i} />
              ) : (
                <button
                  key={i}
                  type="button"
                  className="key"
                  aria-label={key === 'Delete' ? 'Delete' : undefined}
                  onClick={() => press(key)}
                >
                  {key === 'Delete' ? '⌫' : key}
                </button>
              ),
            )}
          </div>
        </>
      )}
    </div>
  );
}
