// A service can suggest a receipt printer (a demo's virtual printer) in its runtime
// configuration. A till takes it only while its printer settings are still the
// untouched defaults, so nothing an installer set is ever replaced.
import { apiBase } from '../api/serverConfig';
import { DEFAULT_PRINTER, useSettings, type PrinterSettings } from './settings';

export interface PrinterHint {
  host: string;
  port: number;
}

export function readPrinterHint(body: unknown): PrinterHint | null {
  const devices = body && typeof body === 'object' ? (body as { devices?: unknown }).devices : undefined;
  const p = devices && typeof devices === 'object' ? (devices as { receipt_printer?: unknown }).receipt_printer : undefined;
  if (!p || typeof p !== 'object') return null;
  const { transport, host, port } = p as Record<string, unknown>;
  if (transport !== 'network' || typeof host !== 'string' || !/^\d{1,3}(\.\d{1,3}){3}$/.test(host)) return null;
  if (typeof port !== 'number' || !Number.isInteger(port) || port < 1 || port > 65535) return null;
  return { host, port };
}

function untouched(printer: PrinterSettings): boolean {
  return (Object.keys(DEFAULT_PRINTER) as (keyof PrinterSettings)[]).every((k) => printer[k] === DEFAULT_PRINTER[k]);
}

/** Applies the hint when the printer was never set up; true when it did. */
export function applyPrinterHint(hint: PrinterHint | null): boolean {
  const { printer, setPrinter } = useSettings.getState();
  if (!hint || !untouched(printer)) return false;
  setPrinter({ transport: 'network', networkHost: hint.host, networkPort: hint.port });
  return true;
}

export async function takePrinterHint(): Promise<void> {
  try {
    const res = await fetch(`${apiBase().replace(/\/?$/, '/')}runtime-config`, { headers: { Accept: 'application/json' } });
    if (res.ok) applyPrinterHint(readPrinterHint(await res.json()));
  } catch {
    // No hint without the service; the settings stay as they are.
  }
}
