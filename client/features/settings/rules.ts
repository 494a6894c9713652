// What the settings screen builds from the settings store: the health check request,
// the save to the service and its answer, the installer's test page and the scan's subnet.
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import type { HealthCheckConfig, ReceiptData } from '../../bridge/records';
import { isProfile, useSettings, type KdsHardwareSettings, type PrinterSettings } from '../../layout/settings';
import { useTheme, validTheme } from '../../layout/theme';

/** The health check of exactly what is entered; the drawer is always checked on the printer. */
export function healthCheckConfig(printer: PrinterSettings, kds: KdsHardwareSettings): HealthCheckConfig {
  const pSerial = printer.transport === 'serial';
  const pNetwork = printer.transport === 'network';
  const kSerial = kds.transport === 'serial';
  const kNetwork = kds.transport === 'network';
  return {
    printer_transport: printer.transport,
    printer_serial_port: pSerial ? printer.serialPort : null,
    printer_baud_rate: pSerial ? printer.serialBaudRate : null,
    printer_host: pNetwork ? printer.networkHost : null,
    printer_port: pNetwork ? printer.networkPort : null,
    printer_name: printer.transport === 'windows' ? printer.name : null,
    drawer_transport: 'printer',
    drawer_serial_port: null,
    drawer_baud_rate: null,
    drawer_host: null,
    drawer_port: null,
    kds_transport: kds.transport,
    kds_serial_port: kSerial ? kds.serialPort : null,
    kds_baud_rate: kSerial ? kds.serialBaudRate : null,
    kds_host: kNetwork ? kds.networkHost : null,
    kds_port: kNetwork ? kds.networkPort : null,
  };
}

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);

/** Applies the service's answer to a save: its profile (with that profile's switches), then its switches, footer and theme. */
export function applySavedSettings(answer: unknown): void {
  const saved = isRecord(answer) ? answer.settings : undefined;
  if (!isRecord(saved)) return;
  const settings = useSettings.getState();
  if (isProfile(saved.businessProfile)) settings.setBusinessProfile(saved.businessProfile);
  if (isRecord(saved.features)) settings.mergeFeatures(saved.features);
  if (typeof saved.receiptFooter === 'string') settings.setReceiptFooter(saved.receiptFooter);
  if (typeof saved.theme === 'string' && saved.theme) {
    const theme = validTheme(saved.theme);
    // Also the service's default as last seen, so the next start does not take it back.
    useTheme.setState({ theme, serviceTheme: theme });
  }
}

/** Sends the business settings to the service and applies its answer; rejects on any failure. */
export async function saveBusinessSettings(): Promise<void> {
  const { businessProfile, features, receiptFooter } = useSettings.getState();
  const answer = await unwrap(
    api.updatePOSSettings({
      businessProfile,
      theme: validTheme(useTheme.getState().theme),
      features: { ...features },
      receiptFooter,
    }),
  );
  applySavedSettings(answer);
}

export const RULER = '123456789012345678901234567890123456789012';

const pad = (n: number) => String(n).padStart(2, '0');
export const stamp = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;

/** The printer settings in one line, as the test page prints them. */
export function printerLine(printer: PrinterSettings): string {
  if (printer.transport === 'serial') return `Serial ${printer.serialPort.trim()} @ ${printer.serialBaudRate} baud`;
  if (printer.transport === 'network') return `Network ${printer.networkHost.trim()}:${printer.networkPort}`;
  return `Print queue ${printer.name.trim()}`;
}

/** A short sample receipt for checking a printer: its settings, the time and a 42-column ruler. */
export function testPageReceipt(printer: PrinterSettings, now: Date, kickDrawer: boolean): ReceiptData {
  const charset = printer.charset && printer.charset !== 'utf8' ? printer.charset : 'utf8';
  return {
    business_name: 'Halvo POS test page',
    business_address: printerLine(printer),
    business_phone: `Charset ${charset}, ${kickDrawer ? `drawer pin ${printer.drawerPin}` : 'no drawer kick'}`,
    order_number: 'TEST',
    order_type: stamp(now),
    cashier_name: null,
    table_number: null,
    items: [{ name: 'Test line', quantity: 1, unit_price: 0, total: 0, modifiers: [], notes: null }],
    subtotal: 0,
    tax_amount: 0,
    discount_amount: 0,
    tip_amount: 0,
    total: 0,
    payment_method: 'Test',
    amount_paid: 0,
    change_due: 0,
    footer_message: RULER,
    open_drawer: kickDrawer,
    drawer_pin: kickDrawer ? printer.drawerPin : null,
  };
}

const PRIVATE_V4 = /^(10|192\.168|172\.(1[6-9]|2\d|3[01]))\./;

/**
 * The subnet to scan first. The host does not tell the page its own address; the service
 * the till talks to is usually on the same LAN, so its private address is the best guess.
 */
export function suggestedSubnet(serviceUrl: string | null | undefined): string {
  if (serviceUrl) {
    try {
      const host = new URL(serviceUrl).hostname;
      if (/^\d+\.\d+\.\d+\.\d+$/.test(host) && PRIVATE_V4.test(host)) return host.split('.').slice(0, 3).join('.');
    } catch {
      // not an address: fall through to the usual home-router subnet
    }
  }
  return '192.168.1';
}
