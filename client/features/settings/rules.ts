// What the settings screen builds from the settings store: the health check request,
// the save to the service and its answer, the installer's test page and the scan's subnet.
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import type { HealthCheckConfig, ReceiptData } from '../../bridge/records';
import { isProfile, useSettings, type KdsHardwareSettings, type PrinterSettings } from '../../config/settings';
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

// Tens over units: the last digit sits in the printer's last column.
const columns = Array.from({ length: 42 }, (_, i) => i + 1);
export const RULER = `42-column ruler:\n${columns.map((c) => (c % 10 === 0 ? String(c / 10) : '.')).join('')}\n${columns.map((c) => c % 10).join('')}`;

/** The printer settings in one line, as the test page prints them. */
export function printerLine(printer: PrinterSettings): string {
  if (printer.transport === 'serial') return `serial ${printer.serialPort} at ${printer.serialBaudRate} baud`;
  if (printer.transport === 'network') return `network ${printer.networkHost}:${printer.networkPort}`;
  return `print queue ${printer.name}`;
}

/**
 * A short sample receipt for checking a printer: the settings used and a 42-column ruler
 * (the host prints the date and time on every receipt). `halvo-pos-hw test-print` prints the same.
 */
export function testPageReceipt(printer: PrinterSettings, kickDrawer: boolean): ReceiptData {
  return {
    business_name: 'Halvo POS test page',
    business_address: `Printer: ${printerLine(printer)}`.slice(0, 200),
    business_phone: kickDrawer ? `Drawer kick: pin ${printer.drawerPin}` : 'Drawer kick: off',
    order_number: 'TEST',
    order_type: 'Test print',
    cashier_name: null,
    table_number: null,
    items: [{ name: 'Test line', quantity: 1, unit_price: 0, total: 0, modifiers: [], notes: null }],
    subtotal: 0,
    tax_amount: 0,
    discount_amount: 0,
    tip_amount: 0,
    total: 0,
    payment_method: 'test',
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

/** The message of whatever a host call threw. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') return (err as { message: string }).message;
  return String(err);
}
