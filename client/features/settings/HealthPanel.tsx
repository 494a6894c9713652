// The hardware health panel: the host checks the printer, drawer and kitchen device, and prints a test page.
import { useState } from 'react';
import { checkHardware, type HardwareHealthReport } from '../../bridge/devices';
import { printReceipt } from '../../bridge/outputs';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { printerTarget, toPrinterConfig } from '../../sale/receiptRecords';
import { errorText, healthCheckConfig, testPageReceipt } from './rules';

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

export function HealthPanel({ drawerOn, kdsOn }: { drawerOn: boolean; kdsOn: boolean }) {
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
    else if (result.status === 'unavailable') toast.warning(`Test page not printed: ${result.message ?? ''}`);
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
