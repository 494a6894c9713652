// Hardware output features. None of them throws: each returns a status record.
import { inHost, invokeCommand } from './host';
import { PRINTER_DEFAULTS, type KdsTicket, type PrinterConfig, type ReceiptData } from './records';

// 'unavailable': no host, so no device at all (a browser till); 'skipped': the host has no device set up.
export type OutputStatus = 'printed' | 'opened' | 'sent' | 'skipped' | 'unavailable' | 'failed';

export interface OutputResult {
  status: OutputStatus;
  message?: string;
  via?: string;
  error?: string;
}

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (err !== null && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return String(err);
}

export const NO_HOST = {
  printer: 'A browser till has no receipt printer.',
  drawer: 'A browser till has no cash drawer.',
  kitchen: 'A browser till has no kitchen device.',
} as const;

const unavailable = (device: keyof typeof NO_HOST): OutputResult => ({ status: 'unavailable', message: NO_HOST[device] });

const asText = (value: unknown): string => (typeof value === 'string' ? value : JSON.stringify(value ?? ''));
const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';

async function run(command: string, args: Record<string, unknown>, success: 'printed' | 'opened' | 'sent', field: 'message' | 'via'): Promise<OutputResult> {
  try {
    const answer = await invokeCommand(command, args);
    return { status: success, [field]: asText(answer) };
  } catch (err) {
    return { status: 'failed', error: errorText(err) };
  }
}

export async function printReceipt(config: PrinterConfig, receipt: ReceiptData): Promise<OutputResult> {
  if (!inHost()) return unavailable('printer');
  if (blank(config.target)) return { status: 'skipped' };
  return run('print_receipt', { config, receipt }, 'printed', 'message');
}

export async function openCashDrawer(printerName: string): Promise<OutputResult> {
  if (!inHost()) return unavailable('drawer');
  if (blank(printerName)) return { status: 'skipped' };
  return run('open_cash_drawer', { printerName: printerName.trim() }, 'opened', 'via');
}

export async function openCashDrawerSerial(portName: string, baudRate: number = PRINTER_DEFAULTS.baudRate, pin: number = PRINTER_DEFAULTS.drawerPin): Promise<OutputResult> {
  if (!inHost()) return unavailable('drawer');
  if (blank(portName)) return { status: 'skipped' };
  return run('open_cash_drawer_serial', { portName: portName.trim(), baudRate, pin }, 'opened', 'via');
}

export async function openCashDrawerNetwork(host: string, port: number = PRINTER_DEFAULTS.networkPort, pin: number = PRINTER_DEFAULTS.drawerPin): Promise<OutputResult> {
  if (!inHost()) return unavailable('drawer');
  if (blank(host)) return { status: 'skipped' };
  return run('open_cash_drawer_network', { host: host.trim(), port, pin }, 'opened', 'via');
}

// UTF-8 is the device's own default and is never named, so its calls stay as they were.
const codePage = (charset?: string) => (charset && charset !== 'utf8' ? { charset } : {});

export async function sendKdsTicketSerial(portName: string, baudRate: number, ticket: KdsTicket, charset?: string): Promise<OutputResult> {
  if (!inHost()) return unavailable('kitchen');
  if (blank(portName)) return { status: 'skipped' };
  return run('send_kds_ticket_serial', { portName: portName.trim(), baudRate, ticket, ...codePage(charset) }, 'sent', 'via');
}

export async function sendKdsTicketNetwork(host: string, port: number, ticket: KdsTicket, charset?: string): Promise<OutputResult> {
  if (!inHost()) return unavailable('kitchen');
  if (blank(host)) return { status: 'skipped' };
  return run('send_kds_ticket_network', { host: host.trim(), port, ticket, ...codePage(charset) }, 'sent', 'via');
}

export interface KdsHardware {
  transport: string;
  serialPort: string;
  serialBaudRate: number;
  networkHost: string;
  networkPort: number;
  charset?: string;
}

/** Sends one kitchen ticket through the configured kitchen device. */
export async function sendKitchenTicket(hw: KdsHardware, ticket: KdsTicket): Promise<OutputResult> {
  if (!inHost()) return unavailable('kitchen');
  if (hw.transport === 'serial') return sendKdsTicketSerial(hw.serialPort, hw.serialBaudRate, ticket, hw.charset);
  if (hw.transport === 'network') return sendKdsTicketNetwork(hw.networkHost, hw.networkPort, ticket, hw.charset);
  return { status: 'skipped' };
}
