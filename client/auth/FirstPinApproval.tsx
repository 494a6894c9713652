import { useState, type FormEvent } from 'react';
import { ManagerSelect } from './ManagerSelect';
import { approvalMessage, type FirstPinApproval as Approval } from './firstPin';
import type { RosterEntry } from './records';

interface Props {
  /** Why the service asked (its own sentence). */
  reason: string;
  /** The managers at this location who have a PIN. */
  managers: RosterEntry[];
  /** Sends the set-up again with the approval; throws what went wrong. */
  onApprove(approval: Approval): Promise<void>;
  onCancel(): void;
}

export function FirstPinApproval({ reason, managers, onApprove, onCancel }: Props) {
  const [mode, setMode] = useState<'manager' | 'password'>(managers.length > 0 ? 'manager' : 'password');
  const [managerId, setManagerId] = useState<number | null>(managers[0]?.userId ?? null);
  const [secret, setSecret] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (sending || !secret) return;
    if (mode === 'manager' && managerId === null) return;
    setSending(true);
    setError(null);
    try {
      await onApprove(mode === 'manager' ? { managerUserId: managerId!, managerPin: secret } : { accountPassword: secret });
    } catch (err) {
      setError(approvalMessage(err));
      setSecret('');
      setSending(false);
    }
  };

  const switchTo = (next: 'manager' | 'password') => {
    setMode(next);
    setSecret('');
    setError(null);
  };

  return (
    <div className="overlay">
      <form className="dialog first-pin-approval" role="dialog" aria-modal="true" aria-label="Approval needed" onSubmit={submit}>
        <h2>Approval needed</h2>
        <p className="muted">{reason}</p>
        {mode === 'manager' ? (
          <>
            <label>
              Manager
              <ManagerSelect managers={managers} value={managerId} onChange={setManagerId} />
            </label>
            <label>
              Manager's PIN
              <input type="password" inputMode="numeric" autoComplete="off" autoFocus value={secret} onChange={(e) => setSecret(e.target.value)} />
            </label>
          </>
        ) : (
          <label>
            Account password
            <input type="password" autoComplete="current-password" autoFocus value={secret} onChange={(e) => setSecret(e.target.value)} />
          </label>
        )}
        {error ? (
          <p className="field-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="dialog-buttons">
          {mode === 'manager' ? (
            <button type="button" className="link-button" onClick={() => switchTo('password')}>
              Use the account password
            </button>
          ) : managers.length > 0 ? (
            <button type="button" className="link-button" onClick={() => switchTo('manager')}>
              Use a manager's PIN
            </button>
          ) : null}
          <button type="button" className="button" onClick={onCancel} disabled={sending}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={sending || !secret}>
            Approve
          </button>
        </div>
      </form>
    </div>
  );
}
