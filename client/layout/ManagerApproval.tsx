// A manager's PIN, asked on the spot for one action the person at the till may not do.
// The service opens a session for that one action only; the cashier stays signed in.
import { useEffect, useState } from 'react';
import { api } from '../api/catalogue';
import { ApiError } from '../api/errors';
import { unwrap } from '../api/http';
import { approveByManager, type Approval } from '../auth/approval';
import { useEmployeeSession } from '../auth/employeeSession';
import { ManagerSelect } from '../auth/ManagerSelect';
import { readRoster, type RosterEntry } from '../auth/records';
import { useTerminalContext } from '../auth/terminalContext';
import { FormDialog } from './components/FormDialog';
import { Keypad } from './components/Keypad';

const PIN_LENGTH = 4;

const UNCHECKED = 'The approval could not be checked. Try again.';

// The service's own sentence for a wrong PIN or too many tries; "Only a manager can approve this" from the check here.
function approvalError(err: unknown): string {
  if (err instanceof ApiError) return (err.status === 403 || err.status === 429) && err.message.trim() ? err.message : UNCHECKED;
  return err instanceof Error && err.message.trim() ? err.message : UNCHECKED;
}

interface Props {
  /** What is being approved, as a title: "Void order #12". */
  title: string;
  /** Runs the action with the manager's approval; a throw is shown and the dialog stays. */
  run(approval: Approval): Promise<void>;
  onCancel(): void;
}

export function ManagerApproval({ title, run, onCancel }: Props) {
  const locationId = useTerminalContext((s) => s.locationId);
  const cashier = useEmployeeSession((s) => s.employee?.name ?? '');
  const [managers, setManagers] = useState<RosterEntry[] | null>(null);
  const [managerId, setManagerId] = useState<number | null>(null);
  const [pin, setPin] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (locationId === null) return undefined;
    let live = true;
    unwrap(api.getLocationRoster(locationId))
      .then((answer) => {
        const found = readRoster(answer).filter((m) => m.isManager && m.hasPin);
        if (!live) return;
        setManagers(found);
        setManagerId(found[0]?.userId ?? null);
      })
      .catch(() => live && setError('The list of managers could not be loaded.'));
    return () => {
      live = false;
    };
  }, [locationId]);

  const submit = async (entered: string) => {
    if (busy || locationId === null || managerId === null || entered.length !== PIN_LENGTH) return;
    setBusy(true);
    setError(null);
    try {
      await run(await approveByManager(locationId, managerId, entered));
    } catch (err) {
      setError(approvalError(err));
      setPin('');
      setBusy(false);
    }
  };

  const type = (next: string) => {
    const digits = next.replace(/\D/g, '').slice(0, PIN_LENGTH);
    setPin(digits);
    setError(null);
    if (digits.length === PIN_LENGTH) void submit(digits);
  };

  return (
    <FormDialog label="Manager approval" className="manager-approval" onSubmit={() => void submit(pin)}>
      <h2>{title}</h2>
      <p className="muted">{`A manager's PIN approves this one action${cashier ? `; ${cashier} stays signed in` : ''}.`}</p>
      {managers !== null && managers.length === 0 ? <p className="field-error">No manager at this location has a PIN.</p> : null}
      {managers && managers.length > 0 ? (
        <label className="field">
          Manager
          <ManagerSelect managers={managers} value={managerId} disabled={busy} onChange={setManagerId} />
        </label>
      ) : null}
      <label className="field">
        Manager's PIN
        <input type="password" inputMode="numeric" autoComplete="off" autoFocus value={pin} disabled={busy} onChange={(e) => type(e.target.value)} />
      </label>
      {error ? (
        <p className="field-error" role="alert">
          {error}
        </p>
      ) : null}
      <Keypad label="PIN keypad" decimal={false} onKey={(key) => !busy && type(key === 'back' ? pin.slice(0, -1) : key === 'clear' ? '' : pin + key)} />
      <div className="dialog-buttons split">
        <button type="button" className="button" onClick={onCancel} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="button primary" disabled={busy || pin.length !== PIN_LENGTH || managerId === null}>
          {busy ? 'Checking…' : 'Approve'}
        </button>
      </div>
    </FormDialog>
  );
}
