import { ShieldCheck } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { ManagerRequired, useCapabilities } from '../../auth/capabilities';
import { clientMessage, readPosUsers, STAFF_ROLES, type PosUser, type StaffRole } from '../../auth/records';
import { Spinner } from '../../layout/components/Spinner';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useTerminalContext } from '../../auth/terminalContext';
import { toast } from '../../layout/toast';
import '../../auth/auth.css';

const SWITCHES = [
  ['canVoid', 'Void orders'],
  ['canRefund', 'Issue refunds'],
  ['canApplyDiscount', 'Apply discounts'],
  ['canOpenDrawer', 'Open drawer'],
] as const;

interface Draft {
  role: StaffRole;
  canVoid: boolean;
  canRefund: boolean;
  canApplyDiscount: boolean;
  canOpenDrawer: boolean;
  maxDiscountPct: string;
  pin: string;
}

function StaffEditor({ member, onClose, onChanged }: { member: PosUser; onClose(): void; onChanged(): void }) {
  const [draft, setDraft] = useState<Draft>({
    role: member.role,
    canVoid: member.canVoid,
    canRefund: member.canRefund,
    canApplyDiscount: member.canApplyDiscount,
    canOpenDrawer: member.canOpenDrawer,
    maxDiscountPct: String(member.maxDiscountPct),
    pin: '',
  });
  const [saving, setSaving] = useState(false);

  const save = async () => {
    if (saving) return;
    const pct = Number(draft.maxDiscountPct);
    const body: Record<string, unknown> = {
      id: member.id,
      name: member.name,
      role: draft.role,
      is_active: member.isActive,
      max_discount_pct: draft.maxDiscountPct.trim() !== '' && Number.isFinite(pct) ? pct : 0,
      can_void: draft.canVoid,
      can_refund: draft.canRefund,
      can_open_drawer: draft.canOpenDrawer,
      can_apply_discount: draft.canApplyDiscount,
    };
    const pin = draft.pin.trim();
    if (pin) body.pin = pin;
    setSaving(true);
    try {
      await unwrap(api.updatePOSUser(body));
      toast.success(pin ? 'Saved — PIN reset' : 'Staff member updated');
      onChanged();
    } catch (err) {
      toast.error(clientMessage(err, 'Could not save changes'));
      setSaving(false);
    }
  };

  const deactivate = async () => {
    if (saving) return;
    setSaving(true);
    try {
      await unwrap(api.deactivatePOSUser(member.id));
      toast.success(`${member.name} deactivated`);
      onChanged();
    } catch (err) {
      toast.error(clientMessage(err, 'Could not deactivate'));
      setSaving(false);
    }
  };

  return (
    <div className="overlay" onClick={onClose}>
      <div
        className="dialog staff-editor"
        role="dialog"
        aria-modal="true"
        aria-label={member.name}
        onClick={(e) => e.stopPropagation()}
      >
        <h2>{member.name}</h2>
        <p className="muted">Role and permissions at this location</p>
        <label className="field">
          Role
          <select value={draft.role} onChange={(e) => setDraft({ ...draft, role: e.target.value as StaffRole })}>
            {STAFF_ROLES.map((role) => (
              <option key={role} value={role}>
                {role}
              </option>
            ))}
          </select>
        </label>
        {SWITCHES.map(([key, label]) => (
          <div key={key} className="switch-row">
            <span id={`switch-${key}`}>{label}</span>
            <button
              type="button"
              role="switch"
              className="button switch"
              aria-checked={draft[key]}
              aria-labelledby={`switch-${key}`}
              onClick={() => setDraft({ ...draft, [key]: !draft[key] })}
            >
              {draft[key] ? 'On' : 'Off'}
            </button>
          </div>
        ))}
        <label className="field">
          Max discount %
          <input
            type="number"
            min={0}
            max={100}
            value={draft.maxDiscountPct}
            onChange={(e) => setDraft({ ...draft, maxDiscountPct: e.target.value })}
          />
        </label>
        <label className="field">
          Reset PIN (optional)
          <input
            type="password"
            inputMode="numeric"
            autoComplete="off"
            placeholder="Leave blank to keep current"
            value={draft.pin}
            onChange={(e) => setDraft({ ...draft, pin: e.target.value.replace(/\D/g, '').slice(0, 4) })}
          />
        </label>
        <div className="dialog-buttons">
          <button type="button" className="button danger" disabled={saving} onClick={() => void deactivate()}>
            Deactivate
          </button>
          <button type="button" className="button" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="button primary" disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save'}
          </button>
        </div>
      </div>
    </div>
  );
}

function StaffList() {
  const locationId = useTerminalContext((s) => s.locationId);
  const [users, setUsers] = useState<PosUser[]>([]);
  const [loading, setLoading] = useState(false);
  const [editing, setEditing] = useState<PosUser | null>(null);
  const [reloads, setReloads] = useState(0);
  const reload = useCallback(() => setReloads((n) => n + 1), []);

  useEffect(() => {
    if (locationId === null) return;
    let live = true;
    setLoading(true);
    unwrap(api.getPOSUsers(locationId))
      .then((answer) => live && setUsers(readPosUsers(answer)))
      .catch(() => live && toast.error('Failed to load staff'))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [locationId, reloads]);

  if (loading && users.length === 0) return <Spinner />;
  if (users.length === 0) {
    return (
      <p className="muted">
        No staff have signed in at this location yet. Assign team members to this location in the dashboard; they set their PIN on
        first sign-in.
      </p>
    );
  }
  return (
    <>
      <ul className="staff-list" aria-label="Staff members">
        {users.map((user) => (
          <li key={user.id}>
            <button type="button" className="staff-row" onClick={() => setEditing(user)}>
              <span className="disc" aria-hidden="true">
                {user.name.charAt(0).toUpperCase()}
              </span>
              <span className="staff-name">
                {user.name}
                {user.role === 'manager' ? <ShieldCheck size={14} aria-label="Manager" /> : null}
                {user.isActive ? null : <span className="muted">(inactive)</span>}
              </span>
              <span className="muted">{user.role}</span>
            </button>
          </li>
        ))}
      </ul>
      {editing ? (
        <StaffEditor
          key={editing.id}
          member={editing}
          onClose={() => setEditing(null)}
          onChanged={() => {
            setEditing(null);
            reload();
          }}
        />
      ) : null}
    </>
  );
}

export function StaffScreen() {
  const { role } = useCapabilities();
  if (role !== 'manager') {
    return (
      <ScreenFrame title="Staff">
        <ManagerRequired action="manage staff" />
      </ScreenFrame>
    );
  }
  return (
    <ScreenFrame title="Staff" subtitle="Manage PINs and permissions for this location">
      <StaffList />
    </ScreenFrame>
  );
}
