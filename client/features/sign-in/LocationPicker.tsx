import { useEffect, useRef, useState } from 'react';
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { BrandMark } from '../../layout/BrandMark';
import { useUser } from '../../auth/user';
import { toast } from '../../layout/toast';
import {
  createdLocationId,
  createdTerminalId,
  mergeLocations,
  readLocations,
  readTerminals,
  type PickerLocation,
  type PickerTerminal,
} from '../../auth/records';
import { Spinner } from '../../layout/components/Spinner';
import { AccountActions } from './AccountActions';
import '../../auth/auth.css';

type Step = 'location' | 'create' | 'terminal';

class MissingId extends Error {}

const canAddLocations = (role: string | null) => role === 'owner' || role === 'admin';

export function LocationPicker({ onComplete }: { onComplete(locationId: number, terminalId: number): void }) {
  const role = useUser((s) => s.role);
  const manager = canAddLocations(role);
  const [step, setStep] = useState<Step>('location');
  const [locations, setLocations] = useState<PickerLocation[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [location, setLocation] = useState<PickerLocation | null>(null);
  const [terminals, setTerminals] = useState<PickerTerminal[]>([]);
  const [terminalsLoading, setTerminalsLoading] = useState(false);
  const [terminalsFailed, setTerminalsFailed] = useState(false);
  const [terminalName, setTerminalName] = useState('');
  const [form, setForm] = useState({ name: '', address: '', phone: '' });
  const [running, setRunning] = useState(false);
  const live = useRef(true);
  const terminalLoad = useRef(0);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const chooseLocation = (chosen: PickerLocation) => {
    setLocation(chosen);
    setStep('terminal');
    setTerminals([]);
    setTerminalsFailed(false);
    setTerminalsLoading(true);
    setTerminalName('');
    const load = ++terminalLoad.current;
    unwrap(api.getTerminals())
      .then((answer) => {
        if (!live.current || load !== terminalLoad.current) return;
        const list = readTerminals(answer, chosen.id);
        setTerminals(list);
        if (list.length === 0) setTerminalName('Register 1');
      })
      .catch(() => {
        if (!live.current || load !== terminalLoad.current) return;
        setTerminalsFailed(true);
      })
      .finally(() => {
        if (live.current && load === terminalLoad.current) setTerminalsLoading(false);
      });
  };

  useEffect(() => {
    let stale = false;
    Promise.allSettled([unwrap(api.getMyLocations()), unwrap(api.getBranches())]).then(([mine, all]) => {
      if (stale) return;
      setLoading(false);
      if (mine.status === 'rejected' && all.status === 'rejected') {
        setError('Unable to load locations. Check your connection and try again.');
        return;
      }
      const merged = mergeLocations(
        mine.status === 'fulfilled' ? readLocations(mine.value) : [],
        all.status === 'fulfilled' ? readLocations(all.value) : [],
      );
      setLocations(merged);
      if (merged.length === 1) chooseLocation(merged[0]!);
    });
    return () => {
      stale = true;
    };
    // Runs once per mount: the picker loads its locations when it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The account (and with it the role) may load after the locations.
  useEffect(() => {
    if (!loading && !error && manager && locations.length === 0 && step === 'location') setStep('create');
  }, [loading, error, manager, locations.length, step]);

  const backToLocations = () => {
    terminalLoad.current++;
    setStep('location');
    setLocation(null);
  };

  const createLocation = async () => {
    const name = form.name.trim();
    if (!name || running || !manager) return;
    setRunning(true);
    try {
      const answer = await unwrap(
        api.createBranch({ name, address: form.address.trim(), phone: form.phone.trim(), is_active: true }),
      );
      const id = createdLocationId(answer);
      if (id === null) throw new MissingId('Location creation did not return a valid location ID.');
      if (!live.current) return;
      const created: PickerLocation = { id, name, address: form.address.trim(), phone: form.phone.trim() };
      setLocations((list) => [...list.filter((l) => l.id !== id), created]);
      setForm({ name: '', address: '', phone: '' });
      chooseLocation(created);
    } catch (err) {
      toast.error(err instanceof MissingId ? err.message : 'Failed to create location');
    } finally {
      if (live.current) setRunning(false);
    }
  };

  const registerTerminal = async () => {
    const name = terminalName.trim();
    if (!name || running || !location) return;
    setRunning(true);
    try {
      const answer = await unwrap(api.createTerminal({ branch_id: location.id, name }));
      const id = createdTerminalId(answer);
      if (id === null) throw new MissingId('Terminal registration did not return a valid terminal ID.');
      onComplete(location.id, id);
    } catch (err) {
      toast.error(err instanceof MissingId ? err.message : 'Failed to register terminal');
    } finally {
      if (live.current) setRunning(false);
    }
  };

  let subtitle = 'Select your location';
  if (step === 'create') subtitle = locations.length === 0 ? "Welcome! Let's set up your first location" : 'Add a new location';
  if (step === 'terminal' && location) subtitle = `Select terminal at ${location.name}`;

  return (
    <div className="full-screen-view picker">
      <BrandMark suffix="POS" />
      <p className="muted picker-subtitle">{subtitle}</p>
      <div className="picker-card">
        {step === 'location' ? (
          loading ? (
            <Spinner />
          ) : (
            <>
              {error ? (
                <p className="field-error" role="alert">
                  {error}
                </p>
              ) : null}
              {!error && locations.length === 0 && !manager ? (
                <div className="centred-notice">
                  <p>No locations assigned yet</p>
                  <p className="muted">Ask your business owner to assign you to a location.</p>
                </div>
              ) : null}
              <ul className="picker-list" aria-label="Locations">
                {locations.map((l) => (
                  <li key={l.id}>
                    <button type="button" className="picker-item" onClick={() => chooseLocation(l)}>
                      <strong>{l.name}</strong>
                      {l.address ? <span className="muted">{l.address}</span> : null}
                    </button>
                  </li>
                ))}
              </ul>
              {manager && !error ? (
                <button type="button" className="button" onClick={() => setStep('create')}>
                  Add location
                </button>
              ) : null}
            </>
          )
        ) : null}

        {step === 'create' ? (
          <form
            className="picker-card"
            onSubmit={(e) => {
              e.preventDefault();
              void createLocation();
            }}
          >
            {locations.length > 0 ? (
              <button type="button" className="link-button" onClick={() => setStep('location')}>
                ← Back to locations
              </button>
            ) : (
              <p className="muted">
                Create the location this register runs at. You can add terminals, menu items and staff right after.
              </p>
            )}
            <input
              placeholder="Location name (e.g. Downtown Cafe)"
              value={form.name}
              onChange={(e) => setForm({ ...form, name: e.target.value })}
            />
            <input placeholder="Address (optional)" value={form.address} onChange={(e) => setForm({ ...form, address: e.target.value })} />
            <input placeholder="Phone (optional)" value={form.phone} onChange={(e) => setForm({ ...form, phone: e.target.value })} />
            <button type="submit" className="button primary" disabled={!form.name.trim() || running}>
              Create location
            </button>
            {locations.length === 0 ? (
              <p className="muted">Staff member? Ask your business owner to assign you to a location instead.</p>
            ) : null}
          </form>
        ) : null}

        {step === 'terminal' && location ? (
          <>
            {locations.length > 1 ? (
              <button type="button" className="link-button" onClick={backToLocations}>
                ← Back to locations
              </button>
            ) : null}
            {terminalsLoading ? (
              <Spinner />
            ) : (
              <>
                {terminalsFailed ? (
                  <p className="field-error" role="alert">
                    Unable to load terminals. You can retry or register a new terminal.
                  </p>
                ) : null}
                <ul className="picker-list" aria-label="Terminals">
                  {terminals.map((t) => (
                    <li key={t.id}>
                      <button type="button" className="picker-item" onClick={() => onComplete(location.id, t.id)}>
                        <strong>{t.name}</strong>
                        <span className="muted">{`${t.type} terminal`}</span>
                      </button>
                    </li>
                  ))}
                </ul>
                <form
                  className="register-box"
                  onSubmit={(e) => {
                    e.preventDefault();
                    void registerTerminal();
                  }}
                >
                  <strong>{terminals.length === 0 ? 'Register this terminal' : 'Register new terminal'}</strong>
                  <div className="register-row">
                    <input
                      placeholder="Terminal name (e.g. Register 1)"
                      value={terminalName}
                      onChange={(e) => setTerminalName(e.target.value)}
                    />
                    <button type="submit" className="button primary" disabled={!terminalName.trim() || running}>
                      Add
                    </button>
                  </div>
                </form>
              </>
            )}
          </>
        ) : null}
      </div>
      <AccountActions />
    </div>
  );
}
