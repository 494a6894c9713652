// Finding printers and kitchen devices on the till's network, and taking one for either.
import { useEffect, useState } from 'react';
import { apiBase } from '../../api/serverConfig';
import { discoverNetworkHardware } from '../../bridge/devices';
import type { DiscoveredDevice } from '../../bridge/records';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { errorText, suggestedSubnet } from './rules';

const SCAN_TIMEOUT_MS = 300;

export function NetworkDiscovery({ kdsShown }: { kdsShown: boolean }) {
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
