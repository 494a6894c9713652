import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { env } from '../../api/env';
import { apiBase } from '../../api/serverConfig';
import { useTerminalContext } from '../../auth/terminalContext';
import {
  checkHardware, discoverNetworkHardware, listPrinters, listSerialPorts,
  type HardwareHealthReport, type PrinterInfo, type SerialPortInfo,
} from '../../bridge/devices';
import { inHost } from '../../bridge/host';
import { printReceipt } from '../../bridge/outputs';
import type { DiscoveredDevice } from '../../bridge/records';
import { ScreenFrame } from '../../layout/ScreenFrame';
import {
  CHARSETS, FEATURE_KEYS, useSettings, type BusinessProfile, type FeatureKey, type KdsHardwareSettings, type PrinterSettings,
} from '../../config/settings';
import { THEMES, useTheme, validTheme } from '../../layout/theme';
import { toast } from '../../layout/toast';
import { useActiveCart } from '../../sale/activeCart';
import { printerTarget, toPrinterConfig } from '../../sale/receiptRecords';
import { healthCheckConfig, saveBusinessSettings, suggestedSubnet, testPageReceipt } from './rules';
import './settings.css';

const FEATURE_LABELS: Record<FeatureKey, string> = {
  tables: 'Tables', kitchenDisplay: 'Kitchen display', modifiers: 'Modifiers', combos: 'Combos', tips: 'Tips',
  giftCards: 'Gift cards', customers: 'Customers', inventory: 'Inventory', cashDrawer: 'Cash drawer',
};
const PRINTER_BAUDS = [9600, 19200, 38400, 57600, 115200];
const KDS_BAUDS = [9600, 19200, 38400, 115200];
const SCAN_TIMEOUT_MS = 300;

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') return (err as { message: string }).message;
  return String(err);
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  const id = `settings-${title.replace(/\W+/g, '-').toLowerCase()}`;
  return (
    <section className="settings-section" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}

/**
 * A number input that keeps what is being typed (so "12." or an empty box can be edited)
 * while every change is stored at once as a number; an empty box stores 0.
 */
function NumberField(props: { label: string; value: number; onChange(n: number): void; step?: number; min?: number; max?: number; format?(n: number): string }) {
  const { label, value, onChange, step, min, max, format = String } = props;
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <label className="field">
      <span>{label}</span>
      <input
        type="number"
        step={step}
        min={min}
        max={max}
        value={draft ?? format(value)}
        onChange={(e) => {
          setDraft(e.target.value);
          const n = e.target.value.trim() === '' ? 0 : Number(e.target.value);
          onChange(Number.isFinite(n) ? n : 0);
        }}
        onBlur={() => setDraft(null)}
      />
    </label>
  );
}

function TextField({ label, value, onChange, placeholder }: { label: string; value: string; onChange(v: string): void; placeholder?: string }) {
  return (
    <label className="field">
      <span>{label}</span>
      <input type="text" value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

function SelectField<T extends string | number>(props: { label: string; value: T; options: readonly (readonly [T, string])[]; onChange(v: T): void }) {
  const { label, value, options, onChange } = props;
  return (
    <label className="field">
      <span>{label}</span>
      <select
        value={String(value)}
        onChange={(e) => {
          const hit = options.find(([v]) => String(v) === e.target.value);
          onChange(hit ? hit[0] : (e.target.value as T));
        }}
      >
        {options.map(([v, text]) => (
          <option key={String(v)} value={String(v)}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange(on: boolean): void }) {
  return (
    <label className="check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

const CHARSET_OPTIONS = CHARSETS.map((c) => [c.value, c.label] as const);

function SerialPortField({ ports, value, placeholder, onChange }: { ports: SerialPortInfo[]; value: string; placeholder: string; onChange(v: string): void }) {
  if (ports.length === 0) return <TextField label="Serial port" value={value} placeholder={placeholder} onChange={onChange} />;
  const options: [string, string][] = [['', '- select port -'], ...ports.map((p): [string, string] => [p.portName, p.product ? `${p.portName} (${p.product})` : p.portName])];
  // A stored port that is not plugged in now stays visible rather than silently showing another.
  if (value && !ports.some((p) => p.portName === value)) options.push([value, `${value} (not found)`]);
  return <SelectField label="Serial port" value={value} options={options} onChange={onChange} />;
}

function printerOptionText(p: PrinterInfo): string {
  return `${p.name}${p.isDefault ? ' (default)' : ''}${p.connectionType ? ` - ${p.connectionType}` : ''}`;
}

function PrinterFields({ printer, printers, ports, drawerOn }: { printer: PrinterSettings; printers: PrinterInfo[]; ports: SerialPortInfo[]; drawerOn: boolean }) {
  const setPrinter = useSettings((s) => s.setPrinter);
  const queueOptions: [string, string][] = printers.map((p) => [p.name, printerOptionText(p)]);
  if (printer.name && !printers.some((p) => p.name === printer.name)) queueOptions.unshift([printer.name, printer.name]);
  return (
    <div className="settings-grid">
      <SelectField
        label="Transport"
        value={printer.transport}
        options={[['windows', 'Windows Spooler'], ['serial', 'Serial / USB-Serial'], ['network', 'Network (TCP/IP)']]}
        onChange={(transport) => setPrinter({ transport })}
      />
      {printer.transport === 'windows' ? (
        printers.length > 0 ? (
          <SelectField label="Windows printer name" value={printer.name} options={queueOptions} onChange={(name) => setPrinter({ name })} />
        ) : (
          <TextField label="Windows printer name" value={printer.name} placeholder="e.g. EPSON TM-T88VI" onChange={(name) => setPrinter({ name })} />
        )
      ) : null}
      {printer.transport === 'serial' ? (
        <>
          <SerialPortField ports={ports} value={printer.serialPort} placeholder="e.g. /dev/tty.usbserial-1420 or COM3" onChange={(serialPort) => setPrinter({ serialPort })} />
          <SelectField label="Baud rate" value={printer.serialBaudRate} options={PRINTER_BAUDS.map((b) => [b, String(b)] as const)} onChange={(serialBaudRate) => setPrinter({ serialBaudRate })} />
        </>
      ) : null}
      {printer.transport === 'network' ? (
        <>
          <TextField label="Printer host / IP" value={printer.networkHost} placeholder="e.g. 192.168.1.100" onChange={(networkHost) => setPrinter({ networkHost })} />
          <NumberField label="TCP port" value={printer.networkPort} min={1} max={65535} onChange={(networkPort) => setPrinter({ networkPort })} />
        </>
      ) : null}
      <NumberField label="Copies" value={printer.copies} min={1} max={5} onChange={(copies) => setPrinter({ copies })} />
      <SelectField label="Character set" value={printer.charset ?? 'utf8'} options={CHARSET_OPTIONS} onChange={(charset) => setPrinter({ charset })} />
      {drawerOn ? (
        <div className="settings-row">
          <Check label="Kick cash drawer on print" checked={printer.cashDrawerKick} onChange={(cashDrawerKick) => setPrinter({ cashDrawerKick })} />
          {printer.cashDrawerKick ? (
            <SelectField label="Drawer pin" value={printer.drawerPin} options={[[2, 'Pin 2 (most printers)'], [5, 'Pin 5']]} onChange={(drawerPin) => setPrinter({ drawerPin })} />
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

function KdsFields({ kds, ports }: { kds: KdsHardwareSettings; ports: SerialPortInfo[] }) {
  const setKds = useSettings((s) => s.setKdsHardware);
  return (
    <>
      <p className="muted settings-note">
        Connect a dedicated hardware KDS display (VFD, kitchen screen) via serial or network. Set to None to use the browser-based KDS only.
      </p>
      <div className="settings-grid">
        <SelectField
          label="Transport"
          value={kds.transport}
          options={[['none', 'None (software KDS only)'], ['serial', 'Serial / USB-Serial'], ['network', 'Network (TCP/IP)']]}
          onChange={(transport) => setKds({ transport })}
        />
        {kds.transport === 'serial' ? (
          <>
            <SerialPortField ports={ports} value={kds.serialPort} placeholder="e.g. /dev/tty.usbserial-1420" onChange={(serialPort) => setKds({ serialPort })} />
            <SelectField label="Baud rate" value={kds.serialBaudRate} options={KDS_BAUDS.map((b) => [b, String(b)] as const)} onChange={(serialBaudRate) => setKds({ serialBaudRate })} />
          </>
        ) : null}
        {kds.transport === 'network' ? (
          <>
            <TextField label="Host / IP" value={kds.networkHost} placeholder="e.g. 192.168.1.200" onChange={(networkHost) => setKds({ networkHost })} />
            <NumberField label="Port" value={kds.networkPort} min={1} max={65535} onChange={(networkPort) => setKds({ networkPort })} />
          </>
        ) : null}
        {kds.transport !== 'none' ? (
          <SelectField label="Character set" value={kds.charset ?? 'utf8'} options={CHARSET_OPTIONS} onChange={(charset) => setKds({ charset })} />
        ) : null}
      </div>
    </>
  );
}

function NetworkDiscovery({ kdsShown }: { kdsShown: boolean }) {
  const setPrinter = useSettings((s) => s.setPrinter);
  const setKds = useSettings((s) => s.setKdsHardware);
  const [prefix, setPrefix] = useState(() => suggestedSubnet(apiBase()));
  const [scan, setScan] = useState<{ state: 'idle' | 'scanning' | 'done' | 'error'; devices: DiscoveredDevice[]; error?: string; scanned?: string }>({ state: 'idle', devices: [] });
  const [elapsed, setElapsed] = useState(0);

  useEffect(() => {
    if (scan.state !== 'scanning') return;
    const started = Date.now();
    const timer = setInterval(() => setElapsed(Math.floor((Date.now() - started) / 1000)), 250);
    return () => clearInterval(timer);
  }, [scan.state]);

  const find = async () => {
    const subnet = prefix.trim();
    setElapsed(0);
    setScan({ state: 'scanning', devices: [], scanned: subnet });
    try {
      const devices = await discoverNetworkHardware(subnet, SCAN_TIMEOUT_MS);
      setScan({ state: 'done', devices, scanned: subnet });
    } catch (err) {
      setScan({ state: 'error', devices: [], error: errorText(err), scanned: subnet });
    }
  };

  const use = (d: DiscoveredDevice, target: 'printer' | 'kds') => {
    if (target === 'printer') setPrinter({ transport: 'network', networkHost: d.host, networkPort: d.port });
    else setKds({ transport: 'network', networkHost: d.host, networkPort: d.port });
    toast.success(`${target === 'printer' ? 'Receipt printer' : 'Kitchen device'} set to ${d.host}:${d.port}`);
  };

  const scanning = scan.state === 'scanning';
  return (
    <div className="discovery" role="group" aria-label="Network devices">
      <div className="settings-row">
        <label className="field subnet">
          <span>Subnet (first three parts of the till's address)</span>
          <input type="text" value={prefix} placeholder="192.168.1" onChange={(e) => setPrefix(e.target.value)} disabled={scanning} />
        </label>
        <button type="button" className="button" onClick={find} disabled={scanning || prefix.trim() === ''}>
          {scanning ? 'Scanning…' : 'Find network devices'}
        </button>
      </div>
      {scanning ? (
        <p className="muted" role="status">
          <span className="scan-dot" aria-hidden="true" /> Scanning {scan.scanned}.1–254 for printers and kitchen devices… {elapsed}s
        </p>
      ) : null}
      {scan.state === 'error' ? <p className="settings-error">{scan.error}</p> : null}
      {scan.state === 'done' && scan.devices.length === 0 ? <p className="muted">No devices answered on {scan.scanned}.x</p> : null}
      {scan.devices.length > 0 ? (
        <ul className="discovered">
          {scan.devices.map((d) => (
            <li key={`${d.host}:${d.port}`}>
              <span className="ellipsis">{d.label}</span>
              <span className="discovered-actions">
                <button type="button" className="button small" onClick={() => use(d, 'printer')} aria-label={`Use ${d.host}:${d.port} as receipt printer`}>
                  Use as printer
                </button>
                {kdsShown ? (
                  <button type="button" className="button small" onClick={() => use(d, 'kds')} aria-label={`Use ${d.host}:${d.port} as kitchen device`}>
                    Use for kitchen
                  </button>
                ) : null}
              </span>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

type Health = { state: 'idle' | 'checking' | 'done' | 'error'; report: HardwareHealthReport | null; error: string | null };

const BADGES: Record<string, [string, string]> = { ok: ['OK', 'ok'], unreachable: ['Unreachable', 'bad'] };

function HealthRow({ label, status, message }: { label: string; status: string; message: string }) {
  const [text, tone] = BADGES[status] ?? ['Not configured', 'none'];
  return (
    <li className="health-row">
      <div>
        <strong>{label}</strong>
        <p className="muted">{message}</p>
      </div>
      <span className={`health-badge ${tone}`}>{text}</span>
    </li>
  );
}

function HealthPanel({ drawerOn, kdsOn }: { drawerOn: boolean; kdsOn: boolean }) {
  const [health, setHealth] = useState<Health>({ state: 'idle', report: null, error: null });
  const [printing, setPrinting] = useState(false);
  const [kick, setKick] = useState(false);

  const test = async () => {
    setHealth({ state: 'checking', report: null, error: null });
    const { printer, kdsHardware } = useSettings.getState();
    try {
      const report = await checkHardware(healthCheckConfig(printer, kdsHardware));
      setHealth({ state: 'done', report, error: null });
    } catch (err) {
      setHealth({ state: 'error', report: null, error: errorText(err) });
    }
  };

  const printTest = async () => {
    setPrinting(true);
    const { printer } = useSettings.getState();
    const result = await printReceipt(toPrinterConfig(printerTarget(printer)), testPageReceipt(printer, kick));
    setPrinting(false);
    if (result.status === 'printed') toast.success('Test page printed');
    else if (result.status === 'skipped') toast.warning('No receipt printer is set up');
    else toast.error(result.error ?? 'Test page failed');
  };

  const report = health.report;
  return (
    <div className="health">
      <div className="settings-row health-head">
        <h3>Hardware health</h3>
        <span className="health-actions">
          <label className="check">
            <input type="checkbox" checked={kick} onChange={(e) => setKick(e.target.checked)} />
            <span>Open the drawer with the test page</span>
          </label>
          <button type="button" className="button" onClick={printTest} disabled={printing}>
            {printing ? 'Printing…' : 'Print test page'}
          </button>
          <button type="button" className="button primary" onClick={test} disabled={health.state === 'checking'}>
            {health.state === 'checking' ? 'Checking…' : 'Test connections'}
          </button>
        </span>
      </div>
      {health.state === 'done' && report ? (
        <ul className="health-rows">
          <HealthRow label="Printer" status={report.printer.status} message={report.printer.message} />
          {drawerOn ? <HealthRow label="Cash drawer" status={report.drawer.status} message={report.drawer.message} /> : null}
          {kdsOn ? <HealthRow label="KDS display" status={report.kds.status} message={report.kds.message} /> : null}
        </ul>
      ) : null}
      {health.state === 'error' ? <p className="settings-error">{health.error}</p> : null}
    </div>
  );
}

function useHardwareScan(host: boolean) {
  const [printers, setPrinters] = useState<PrinterInfo[]>([]);
  const [ports, setPorts] = useState<SerialPortInfo[]>([]);
  const [scanning, setScanning] = useState(false);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  const refresh = useCallback(async () => {
    if (!host) return;
    setScanning(true);
    try {
      const [p, s] = await Promise.all([listPrinters(), listSerialPorts()]);
      if (!alive.current) return;
      setPrinters(p);
      setPorts(s);
      if (p.length === 0 && s.length === 0) toast.info('No hardware detected');
      else toast.success(`Found ${p.length} printer(s), ${s.length} serial port(s)`);
    } catch {
      if (alive.current) toast.error('Hardware discovery failed');
    } finally {
      if (alive.current) setScanning(false);
    }
  }, [host]);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  return { printers, ports, scanning, refresh };
}

export function SettingsScreen() {
  const host = inHost();
  const s = useSettings();
  const theme = useTheme((t) => t.theme);
  const setTheme = useTheme((t) => t.setTheme);
  const locationId = useTerminalContext((c) => c.locationId);
  const terminalId = useTerminalContext((c) => c.terminalId);
  const { printers, ports, scanning, refresh } = useHardwareScan(host);
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setSaving(true);
    try {
      await saveBusinessSettings();
      toast.success('POS settings saved');
    } catch {
      toast.error('Failed to save POS settings');
    } finally {
      setSaving(false);
    }
  };

  const assigned = locationId != null && terminalId != null;
  const reassign = () => {
    useActiveCart.getState().clearCart();
    useTerminalContext.getState().clear();
    toast.success('Terminal assignment cleared');
  };
  const reset = () => {
    s.resetToDefaults();
    toast.success('Settings reset to defaults');
  };

  return (
    <ScreenFrame title="Settings">
      <div className="settings-screen">
        <Section title="Business">
          <div className="settings-grid">
            <TextField label="Business name (appears on receipt)" value={s.business.name} onChange={(name) => s.setBusiness({ name })} />
            <TextField label="Address" value={s.business.address} onChange={(address) => s.setBusiness({ address })} />
            <TextField label="Phone" value={s.business.phone} onChange={(phone) => s.setBusiness({ phone })} />
          </div>
        </Section>

        <Section title="POS Experience">
          <div className="settings-grid">
            <SelectField<BusinessProfile>
              label="Workflow"
              value={s.businessProfile}
              options={[['retail', 'Retail'], ['quick_service', 'Quick service'], ['restaurant', 'Restaurant']]}
              onChange={s.setBusinessProfile}
            />
            <SelectField label="Default theme" value={validTheme(theme)} options={THEMES.map((t) => [t.name, t.label] as const)} onChange={setTheme} />
          </div>
          <div className="settings-checks">
            {FEATURE_KEYS.map((key) => (
              <Check key={key} label={FEATURE_LABELS[key]} checked={s.features[key]} onChange={(on) => s.setFeature(key, on)} />
            ))}
          </div>
          <div>
            <button type="button" className="button primary" onClick={save} disabled={saving}>
              {saving ? 'Saving...' : 'Save Business Settings'}
            </button>
          </div>
        </Section>

        <Section title="Tax">
          <div className="settings-grid">
            <NumberField label="Tax rate (%)" step={0.01} min={0} max={100} value={s.taxRate * 100} format={(n) => n.toFixed(2)} onChange={(n) => s.setTaxRate(n / 100)} />
          </div>
        </Section>

        {s.features.tips ? (
          <Section title="Tip Presets">
            <div className="settings-grid four">
              {s.tipPresets.map((p, i) => (
                <NumberField key={i} label={`Preset ${i + 1} (%)`} step={1} min={0} max={100} value={Math.round(p * 100)} onChange={(n) => s.setTipPreset(i, n / 100)} />
              ))}
            </div>
          </Section>
        ) : null}

        <Section title="Receipt">
          <label className="field">
            <span>Footer message</span>
            <textarea rows={3} value={s.receiptFooter} onChange={(e) => s.setReceiptFooter(e.target.value)} />
          </label>
        </Section>

        <Section title="Printer & Cash Drawer">
          {host ? (
            <div className="settings-row scan-line">
              <span className="muted">{scanning ? 'Scanning hardware...' : `${printers.length} printer(s) · ${ports.length} serial port(s) detected`}</span>
              <button type="button" className="button small" onClick={refresh} disabled={scanning}>
                Refresh
              </button>
            </div>
          ) : (
            <p className="muted settings-note">Native printer and cash drawer discovery is available in the desktop app only.</p>
          )}
          <PrinterFields printer={s.printer} printers={printers} ports={ports} drawerOn={s.features.cashDrawer} />
          {host ? <NetworkDiscovery kdsShown={s.features.kitchenDisplay} /> : null}
        </Section>

        {host && s.features.kitchenDisplay ? (
          <Section title="KDS Hardware Display">
            <KdsFields kds={s.kdsHardware} ports={ports} />
          </Section>
        ) : null}

        {host ? (
          <Section title="Hardware Status">
            <HealthPanel drawerOn={s.features.cashDrawer} kdsOn={s.features.kitchenDisplay} />
          </Section>
        ) : null}

        <Section title="Workstation">
          <div className="settings-row">
            <span>
              <span className="muted">Assigned terminal: </span>
              {assigned ? `Location ${locationId} / Terminal ${terminalId}` : 'Not assigned'}
            </span>
            <button type="button" className="button" onClick={reassign} disabled={!assigned}>
              Reassign
            </button>
          </div>
          <div className="settings-grid">
            <NumberField label="Auto logout after (minutes)" min={0} value={s.autoLogoutMinutes} onChange={s.setAutoLogoutMinutes} />
          </div>
          <div className="settings-checks">
            <Check label="Speed mode (one tap to add)" checked={s.speedMode} onChange={s.setSpeedMode} />
            <Check label="Bar mode UI" checked={s.barMode} onChange={s.setBarMode} />
            <Check label="Quick access sidebar" checked={s.quickAccessSidebar} onChange={s.setQuickAccessSidebar} />
          </div>
        </Section>

        <div>
          <button type="button" className="button danger" onClick={reset}>
            Reset to defaults
          </button>
        </div>

        <Section title="About">
          <dl className="about">
            <dt>Application</dt>
            <dd>POS</dd>
            <dt>Version</dt>
            <dd>v{env.version}</dd>
          </dl>
        </Section>
      </div>
    </ScreenFrame>
  );
}
