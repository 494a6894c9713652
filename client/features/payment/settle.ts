// Every way of paying ends here, whatever took the money (one tender, several, a ticket of a
// split bill, an order from the orders list): the charge says what each tender paid, the cash
// share is counted in the drawer, the receipt is kept, then printed, and the drawer opens for cash.
import { useTerminalContext } from '../../auth/terminalContext';
import { openCashDrawer, openCashDrawerNetwork, openCashDrawerSerial, type OutputResult } from '../../bridge/outputs';
import { roundMinor } from '../../money/money';
import type { PrinterSettings, SettingsState } from '../../config/settings';
import { toast } from '../../layout/toast';
import type { ParkedCharge } from '../../offline/parkedQueues';
import { useCashDrawer } from '../../sale/ledger';
import { drawerPin, printerConfig, printerTarget, shopLines } from '../../sale/receiptRecords';
import { printReceiptContent } from '../../sale/print';
import { useReceipts, type PrintedReceipt } from '../../sale/receipts';
import type { Settled, TenderMethod } from './figures';

export type PaidMethod = TenderMethod | 'qr';

export interface TenderPart {
  method: PaidMethod;
  /** What this tender paid toward the sale (for cash: its share, never the change). */
  amount: number;
}

export interface PaidSale extends Pick<Settled, 'items' | 'subtotal' | 'discount' | 'tax' | 'tip' | 'total'> {
  /** The sale's own reference: the receipt is filed under it and the drawer's entry names it. */
  localRef: string;
  /** The service's number of the order, once it has answered. */
  orderNumber?: string;
  serverOrderId?: number;
  localOrderId?: number;
  tenders: TenderPart[];
  /** The cash handed over; at least the cash share. */
  cashTendered: number;
}

export type SaleSettings = Pick<SettingsState, 'features' | 'printer' | 'business' | 'receiptFooter' | 'currency'>;

export const cashShare = (tenders: TenderPart[]) => tenders.reduce((s, t) => s + (t.method === 'cash' ? t.amount : 0), 0);

/** The body of the charge: every tender line, so the service counts the cash share in the register. */
export function chargeBody(tenders: TenderPart[], tip: number, cashTendered: number, currency: string): ParkedCharge {
  const r = (n: number) => roundMinor(n, currency);
  const lines = tenders.map((t) => ({ method: t.method, amount: r(t.amount) }));
  const paid = r(lines.reduce((s, l) => s + l.amount, 0));
  const body: ParkedCharge = { payment_method: dominant(tenders), amount_paid: paid, tip: r(tip) };
  if (lines.length > 1) body.tenders = lines;
  const cash = r(cashShare(tenders));
  if (cash > 0) Object.assign(body, { amount_tendered: r(Math.max(cashTendered, cash)), change: r(Math.max(0, cashTendered - cash)) });
  const terminal = useTerminalContext.getState().terminalId;
  if (typeof terminal === 'number' && Number.isInteger(terminal) && terminal > 0) body.terminal_id = terminal;
  return body;
}

/** The method with the largest sum; between equal sums, the one whose first line came first. */
export function dominant(tenders: TenderPart[]): PaidMethod {
  const sums = new Map<PaidMethod, number>();
  for (const t of tenders) if (Number.isFinite(t.amount) && t.amount > 0) sums.set(t.method, (sums.get(t.method) ?? 0) + t.amount);
  let best: PaidMethod = tenders[0]?.method ?? 'cash';
  let top = -1;
  for (const [method, sum] of sums) {
    if (sum > top + 1e-9) {
      best = method;
      top = sum;
    }
  }
  return best;
}

const LABEL: Record<PaidMethod, string> = { cash: 'cash', card: 'card', qr: 'qr', gift_card: 'gift card', other: 'other' };

/** What the paper says of the sale: the shop, the lines, the figures, what was tendered and the change. */
export function saleContent(sale: PaidSale, settings: SaleSettings): PrintedReceipt {
  const r = (n: number) => roundMinor(n, settings.currency);
  const cash = r(cashShare(sale.tenders));
  const change = r(Math.max(0, sale.cashTendered - cash));
  const methods = [...new Set(sale.tenders.filter((t) => t.amount > 0).map((t) => LABEL[t.method]))];
  return {
    ...shopLines(settings),
    orderNumber: sale.orderNumber ?? sale.localRef,
    items: sale.items,
    subtotal: sale.subtotal,
    taxAmount: sale.tax,
    discountAmount: sale.discount,
    tipAmount: sale.tip,
    total: sale.total,
    paymentMethod: methods.length > 0 ? methods.join(' + ') : 'cash',
    amountPaid: r(sale.total + change),
    changeDue: change,
  };
}

/** Counts the cash share in the drawer and keeps the receipt; returns what goes on paper. */
export function recordSale(sale: PaidSale, settings: SaleSettings): PrintedReceipt {
  const cash = roundMinor(cashShare(sale.tenders), settings.currency);
  if (cash > 0) useCashDrawer.getState().recordCashSale(cash, sale.localRef);
  const printed = saleContent(sale, settings);
  const now = new Date().toISOString();
  useReceipts.getState().add({
    id: `receipt-${sale.localRef}`,
    orderId: sale.localRef,
    total: sale.total,
    printedAt: now,
    items: sale.items.map((i) => ({ name: i.name, qty: i.quantity, price: i.unitPrice })),
    payments: sale.tenders.map((t, i) => ({ id: `payment-${sale.localRef}-${i + 1}`, method: t.method === 'qr' ? 'other' : t.method, amount: t.amount, createdAt: now })),
    printed,
    ...(sale.orderNumber !== undefined ? { orderNumber: sale.orderNumber } : {}),
    ...(sale.serverOrderId !== undefined ? { serverOrderId: sale.serverOrderId } : {}),
    ...(sale.localOrderId !== undefined ? { localOrderId: sale.localOrderId } : {}),
  });
  return printed;
}

export function kicks(withCash: boolean, settings: Pick<SaleSettings, 'features' | 'printer'>): boolean {
  return withCash && settings.features.cashDrawer && settings.printer.cashDrawerKick;
}

function drawerOnItsOwn(printer: PrinterSettings): Promise<OutputResult> {
  const config = printerConfig(printer);
  if (config.transport === 'serial') return openCashDrawerSerial(config.target, config.port ?? undefined, drawerPin(printer));
  if (config.transport === 'network') return openCashDrawerNetwork(config.target, config.port ?? undefined, drawerPin(printer));
  return openCashDrawer(config.target);
}

/** Prints the receipt and opens the drawer when cash was taken; failures only warn. */
export async function printSale(printed: PrintedReceipt, withCash: boolean, settings: SaleSettings): Promise<void> {
  const kick = kicks(withCash, settings);
  const target = printerTarget(settings.printer);
  const result = await printReceiptContent(target, { ...printed, openDrawer: kick && target.transport !== 'windows', drawerPin: settings.printer.drawerPin });
  if (result.status === 'unavailable') {
    // No devices at all: the receipt screen that follows is the customer's only copy.
    toast.info(`Receipt not printed: ${result.message ?? ''}`);
    return;
  }
  if (result.status === 'failed') {
    toast.warning(`Receipt not printed: ${result.error ?? ''}`);
    if (!kick) return;
    const drawer = await drawerOnItsOwn(settings.printer);
    if (drawer.status === 'failed') toast.warning(`Cash drawer did not open: ${drawer.error ?? ''}`);
    return;
  }
  if (kick && target.transport === 'windows') {
    const drawer = await openCashDrawer(settings.printer.name);
    if (drawer.status === 'failed') toast.warning(`Cash drawer did not open: ${drawer.error ?? ''}`);
  }
}

/** A charged order's end: the drawer's count, the receipt kept, printed, the drawer opened. */
export async function finishSale(sale: PaidSale, settings: SaleSettings): Promise<void> {
  const printed = recordSale(sale, settings);
  await printSale(printed, cashShare(sale.tenders) > 0, settings);
}
