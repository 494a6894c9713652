// The client's receipt content and printer address, and their translation into the
// records the host's print command reads.
import { PRINTER_DEFAULTS, type PrinterConfig, type ReceiptData } from '../bridge/records';
import type { PrinterSettings, SettingsState } from '../config/settings';
import { lineTotal, roundMinor } from '../money/money';
import type { CartLine } from './cart';
import { receiptNumber, type ReceiptRecord } from './receipts';

/** One line of a receipt as charged and printed, in the currency's minor unit. */
export interface ReceiptContentItem {
  name: string;
  quantity: number;
  unitPrice: number;
  total: number;
  modifiers: string[];
  notes?: string;
}

export interface ReceiptContent {
  businessName: string;
  businessAddress?: string;
  businessPhone?: string;
  orderNumber: string;
  orderType?: string;
  cashierName?: string;
  tableNumber?: string;
  items: ReceiptContentItem[];
  subtotal: number;
  taxAmount: number;
  discountAmount: number;
  tipAmount: number;
  total: number;
  paymentMethod: string;
  amountPaid: number;
  changeDue: number;
  footerMessage?: string;
  openDrawer?: boolean;
  drawerPin?: number;
  copy?: boolean;
}

export type PrinterTarget = (
  | { transport: 'windows'; printerName: string }
  | { transport: 'serial'; portName: string; baudRate?: number }
  | { transport: 'network'; host: string; port?: number }
) & { charset?: string };

const orNull = <T>(value: T | undefined): T | null => (value === undefined ? null : value);

export function toReceiptData(content: ReceiptContent): ReceiptData {
  return {
    business_name: content.businessName,
    business_address: orNull(content.businessAddress),
    business_phone: orNull(content.businessPhone),
    order_number: content.orderNumber,
    order_type: orNull(content.orderType),
    cashier_name: orNull(content.cashierName),
    table_number: orNull(content.tableNumber),
    items: content.items.map((item) => ({
      name: item.name,
      quantity: item.quantity,
      unit_price: item.unitPrice,
      total: item.total,
      modifiers: item.modifiers,
      notes: orNull(item.notes),
    })),
    subtotal: content.subtotal,
    tax_amount: content.taxAmount,
    discount_amount: content.discountAmount,
    tip_amount: content.tipAmount,
    total: content.total,
    payment_method: content.paymentMethod,
    amount_paid: content.amountPaid,
    change_due: content.changeDue,
    footer_message: orNull(content.footerMessage),
    open_drawer: content.openDrawer ?? false,
    drawer_pin: content.drawerPin ?? PRINTER_DEFAULTS.drawerPin,
    ...(content.copy ? { copy: true } : {}),
  };
}

const given = (n: number | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

export function toPrinterConfig(target: PrinterTarget): PrinterConfig {
  // UTF-8 is the printer's own default and is never named.
  const charset = target.charset && target.charset !== 'utf8' ? { charset: target.charset } : {};
  switch (target.transport) {
    case 'serial':
      return { transport: 'serial', target: target.portName, port: given(target.baudRate) ? target.baudRate : PRINTER_DEFAULTS.baudRate, ...charset };
    case 'network':
      return { transport: 'network', target: target.host, port: given(target.port) ? target.port : PRINTER_DEFAULTS.networkPort, ...charset };
    default:
      return { transport: 'windows', target: target.printerName, port: null, ...charset };
  }
}

/** The receipt printer as the settings describe it; any other transport is an installed printer. */
export function printerTarget(printer: PrinterSettings): PrinterTarget {
  const charset = printer.charset && printer.charset !== 'utf8' ? { charset: printer.charset } : {};
  if (printer.transport === 'serial') return { transport: 'serial', portName: printer.serialPort, baudRate: printer.serialBaudRate, ...charset };
  if (printer.transport === 'network') return { transport: 'network', host: printer.networkHost, port: printer.networkPort, ...charset };
  return { transport: 'windows', printerName: printer.name, ...charset };
}

/** The host's record of the receipt printer the settings describe: the one way from one to the other. */
export const printerConfig = (printer: PrinterSettings): PrinterConfig => toPrinterConfig(printerTarget(printer));

/** The drawer pin the settings give, else the bridge's. */
export const drawerPin = (printer: Pick<PrinterSettings, 'drawerPin'>): number => (given(printer.drawerPin) ? printer.drawerPin : PRINTER_DEFAULTS.drawerPin);

const nonEmpty = (text: string) => (text.trim() ? text : undefined);

/** The shop's header and the owner's footer, as every receipt prints them. */
export function shopLines(settings: Pick<SettingsState, 'business' | 'receiptFooter'>): Pick<ReceiptContent, 'businessName' | 'businessAddress' | 'businessPhone' | 'footerMessage'> {
  return {
    businessName: settings.business.name,
    businessAddress: nonEmpty(settings.business.address),
    businessPhone: nonEmpty(settings.business.phone),
    footerMessage: settings.receiptFooter,
  };
}

/**
 * What a reprint of a stored receipt prints: what the sale printed, under the order's number once
 * the service has given one, marked as a copy, never with a drawer kick.
 */
export function reprintContent(receipt: ReceiptRecord, settings: Pick<SettingsState, 'business' | 'receiptFooter' | 'printer'>): ReceiptContent {
  const copy = { orderNumber: receiptNumber(receipt), openDrawer: false, drawerPin: settings.printer.drawerPin, copy: true };
  if (receipt.printed) return { ...receipt.printed, ...copy };
  // A receipt kept before the till stored what it printed: its lines and total.
  return {
    ...shopLines(settings),
    items: receipt.items.map((i) => ({ name: i.name, quantity: i.qty, unitPrice: i.price, total: lineTotal({ unitPrice: i.price, quantity: i.qty }), modifiers: [] })),
    subtotal: receipt.total,
    taxAmount: 0,
    discountAmount: 0,
    tipAmount: 0,
    total: receipt.total,
    paymentMethod: receipt.payments[0]?.method ?? 'cash',
    amountPaid: receipt.payments.reduce((sum, p) => sum + p.amount, 0),
    changeDue: 0,
    ...copy,
  };
}

/**
 * A cart line as the receipt prints it, in minor units: the unit price after modifiers and
 * discount, rounded, and the line total as that unit price times the quantity, so the
 * printed lines add up.
 */
export function receiptLine(line: CartLine, currency = 'USD'): ReceiptContentItem {
  const r = (n: number) => roundMinor(n, currency);
  const unitPrice = r(line.quantity > 0 ? lineTotal(line) / line.quantity : 0);
  const item: ReceiptContentItem = {
    name: line.name,
    quantity: line.quantity,
    unitPrice,
    total: r(unitPrice * line.quantity),
    modifiers: (line.modifiers ?? []).map((m) => m.name),
  };
  if (line.notes) item.notes = line.notes;
  return item;
}
