// Device listings and the health check for the settings screen. Unlike the output
// features these let a host rejection reach the caller, which reports it.
import { inHost, invokeCommand } from './host';
import type { DiscoveredDevice, HealthCheckConfig } from './records';

export interface PrinterInfo {
  name: string;
  isDefault: boolean;
  connectionType: string;
}

export interface SerialPortInfo {
  portName: string;
  manufacturer: string | null;
  product: string | null;
  vid: number | null;
  pid: number | null;
}

export interface DeviceStatus {
  name: string;
  status: string;
  message: string;
  deviceType: string;
}

export interface HardwareHealthReport {
  printer: DeviceStatus;
  drawer: DeviceStatus;
  kds: DeviceStatus;
}

type Raw = Record<string, unknown>;
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const optText = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const optNum = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const rows = (v: unknown): Raw[] => (Array.isArray(v) ? v.filter((r): r is Raw => r !== null && typeof r === 'object') : []);

export async function listPrinters(): Promise<PrinterInfo[]> {
  if (!inHost()) return [];
  const answer = await invokeCommand('list_printers');
  return rows(answer).map((r) => ({ name: text(r.name), isDefault: r.is_default === true, connectionType: text(r.connection_type) }));
}

export async function listSerialPorts(): Promise<SerialPortInfo[]> {
  if (!inHost()) return [];
  const answer = await invokeCommand('list_serial_ports');
  return rows(answer).map((r) => ({
    portName: text(r.port_name),
    manufacturer: optText(r.manufacturer),
    product: optText(r.product),
    vid: optNum(r.vid),
    pid: optNum(r.pid),
  }));
}

function status(raw: unknown): DeviceStatus {
  const r = (raw ?? {}) as Raw;
  return { name: text(r.name), status: text(r.status), message: text(r.message), deviceType: text(r.device_type) };
}

const browserStatus = (message: string): DeviceStatus => ({ name: 'Browser POS', status: 'not_configured', message, deviceType: 'none' });

export async function checkHardware(config: HealthCheckConfig): Promise<HardwareHealthReport> {
  if (!inHost()) {
    return {
      printer: browserStatus('Native hardware checks run only in the desktop app.'),
      drawer: browserStatus('Native cash drawer checks run only in the desktop app.'),
      kds: browserStatus('Native KDS checks run only in the desktop app.'),
    };
  }
  const report = ((await invokeCommand('check_hardware', { config })) ?? {}) as Raw;
  return { printer: status(report.printer), drawer: status(report.drawer), kds: status(report.kds) };
}

/** Scans one /24 subnet ("192.168.1") for open device ports; the host's error text rejects. */
export async function discoverNetworkHardware(subnetPrefix: string, timeoutMs: number): Promise<DiscoveredDevice[]> {
  if (!inHost()) return [];
  const answer = await invokeCommand('discover_network_hardware', { subnetPrefix, timeoutMs });
  return rows(answer).map((r) => ({
    host: text(r.host),
    port: typeof r.port === 'number' ? r.port : 0,
    device_type: text(r.device_type),
    label: text(r.label),
  }));
}
