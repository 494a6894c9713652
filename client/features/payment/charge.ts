// One tap of "Confirm Payment": create and charge the order, record the sale, store the
// receipt, renew the cart, then print and open the drawer.
import { api } from '../../api/catalogue';
import { readId } from '../../api/envelopes';
import { unwrap } from '../../api/http';
import { randomId } from '../../api/values';
import { useTerminalContext } from '../../auth/terminalContext';
import { openCashDrawer, openCashDrawerNetwork, openCashDrawerSerial, type OutputResult } from '../../bridge/outputs';
import { roundMinor } from '../../layout/format';
import type { PrinterSettings, SettingsState } from '../../layout/settings';
import { toast } from '../../layout/toast';
import { looksLocal } from '../../offline/ids';
import { useOfflineOrderQueue, type ParkedCharge, type ParkedSale } from '../../offline/parkedQueues';
import { useCashDrawer } from '../cash-drop';
import { buildOrderRequest, linesNotOnOrder, orderItem, renewCart, useActiveCart, wholePositive, type ActiveCartState } from '../pos';
import { printerTarget, printReceiptContent, useReceipts, type ReceiptContent } from '../receipts';
import { loyaltyPoints, settle, type PaymentFigures, type Settled, type Tender } from './figures';

export const PAYMENT_FAILED = 'Payment failed. Please try again.';
export const QUEUED_NOTICE = 'Cash order saved offline. It will sync when connection returns.';

export interface ChargeInput {
  tender: Tender;
  figures: PaymentFigures;
  received: number;
  /** The local reference fixed when the screen opened. */
  localRef: string;
  settings: Pick<SettingsState, 'features' | 'printer' | 'business' | 'currency'> & Partial<Pick<SettingsState, 'taxRate'>>;
}

export type ChargeOutcome = { kind: 'online'; orderId: number } | { kind: 'queued' } | { kind: 'failed'; message: string };

// Orders this till created for a sale whose charge then failed, so the next tap charges
// that order instead of creating another.
const createdForSale = new Map<string, number>();

export function forgetCreatedOrders(): void {
  createdForSale.clear();
}

// Timing marks for the cash sale benchmark; nothing reads them in normal use.
const mark = (name: string) => {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(name);
};

type Cart = ActiveCartState & { saleRef(): string; rungUpAt(): string };

const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/**
 * The sale as the service priced and charged it, where its answer says so; the till's own
 * figures are only a preview. What was taken stays what the till asked for (the service books
 * any excess as tip), so the cash handed over and the change do not move.
 */
export function servedFigures(settled: Settled, answer: unknown): Settled {
  if (answer === null || typeof answer !== 'object') return settled;
  const a = answer as Record<string, unknown>;
  const [subtotal, discount, tax, tip, total] = [a.subtotal, a.discount, a.tax, a.tip, a.total].map(finite) as (number | null)[];
  if (subtotal == null || discount == null || tax == null || tip == null || total == null) return settled;
  const lines = Array.isArray(a.items) ? (a.items as Record<string, unknown>[]).filter((l) => l && l.status !== 'voided') : [];
  const items =
    lines.length === settled.items.length
      ? settled.items.map((item, i) => ({ ...item, unitPrice: finite(lines[i]!.unit_price ?? lines[i]!.unitPrice) ?? item.unitPrice, total: finite(lines[i]!.total) ?? item.total }))
      : settled.items;
  return { ...settled, items, subtotal, discount, tax, tip, total: total + tip };
}

/** A queued sale's receipt: filed under the till's id of its order until the service gives its own. */
function waitingOrder(orderId: number | null): { serverOrderId?: number; localOrderId?: number } {
  if (orderId === null) return {};
  return looksLocal(orderId) ? { localOrderId: orderId } : { serverOrderId: orderId };
}

async function orderFor(cart: Cart, request: Record<string, unknown>, key: string): Promise<number> {
  const bound = wholePositive(cart.serverOrderId);
  if (bound !== null) {
    // What was rung up after the resume goes onto the order first, so the charge covers it.
    const added = linesNotOnOrder(cart).map(({ line, quantity }) => ({ ...orderItem(line, true, quantity) }));
    if (added.length > 0) {
      await unwrap(api.addOrderItems(bound, added, `items-${cart.saleRef()}`, cart.rungUpAt()));
      useActiveCart.setState({ resumedLines: Object.fromEntries(cart.items.map((l) => [l.lineId, l.quantity])) });
    }
    return bound;
  }
  const ref = cart.saleRef();
  const known = createdForSale.get(ref);
  if (known !== undefined) return known;
  const id = readId(await unwrap(api.createOrder(request, key)), 'order');
  if (id === null) throw new Error('The service did not return the order.');
  createdForSale.set(ref, id);
  return id;
}

/**
 * Everything of a charge up to printing. Prints nothing; returns what happened so the caller can print
 * and move on. Never throws.
 */
export async function charge(input: ChargeInput): Promise<{ outcome: ChargeOutcome; settled: Settled; customerId: number | null }> {
  const cart = useActiveCart.getState() as Cart;
  const { tender, figures, received, localRef, settings } = input;
  const settled = settle(cart.items, figures, received, tender, settings.currency);
  const customerId = wholePositive(cart.customerId);
  const ref = cart.saleRef();
  const orderKey = `order-${ref}`;
  // One key per tap: a retry of this request or its parked replay sends it again.
  const chargeKey = randomId(`charge-${ref}-`, 8);
  const chargeBody: ParkedCharge = { payment_method: tender, amount_paid: settled.total, tip: settled.tip };
  if (tender === 'cash') Object.assign(chargeBody, { amount_tendered: settled.amountPaid, change: settled.change });
  const request = buildOrderRequest(cart, {
    locationId: useTerminalContext.getState().locationId,
    tablesOn: settings.features.tables,
    guarded: false,
    paymentMethod: tender,
    taxRate: settings.taxRate,
    rungUpAt: cart.rungUpAt(),
  }) as unknown as Record<string, unknown>;
  request.items = (request.items as Record<string, unknown>[]).map((item) => ({ ...item, unit_price: roundMinor(Number(item.unit_price), settings.currency) }));

  const unbound = wholePositive(cart.serverOrderId) === null;
  let outcome: ChargeOutcome;
  let orderId: number | null = null;
  let figuresShown = settled;
  try {
    mark('pos:pay-start');
    orderId = await orderFor(cart, request, orderKey);
    mark('pos:pay-created');
    const paid = await unwrap(api.chargeOrder(orderId, { ...chargeBody }, chargeKey));
    mark('pos:pay-charged');
    if (tender === 'cash') useCashDrawer.getState().recordCashSale(settled.total, localRef);
    createdForSale.delete(ref);
    // Without the service the charge waits in the till's outbox, which sends it later with its key.
    const waits = typeof paid === 'object' && paid !== null && (paid as { pendingSync?: unknown }).pendingSync === true;
    outcome = waits ? { kind: 'queued' } : { kind: 'online', orderId };
    if (!waits) figuresShown = servedFigures(settled, paid);
  } catch {
    if (tender !== 'cash' || !unbound) return { outcome: { kind: 'failed', message: PAYMENT_FAILED }, settled, customerId };
    const entry: ParkedSale = { order: request, idempotencyKey: orderKey, charge: chargeBody, chargeKey, saleRef: localRef };
    if (orderId !== null) entry.orderId = orderId;
    useOfflineOrderQueue.getState().enqueue(entry);
    useCashDrawer.getState().recordCashSale(settled.total, localRef);
    createdForSale.delete(ref);
    outcome = { kind: 'queued' };
  }

  useReceipts.getState().add({
    id: `receipt-${localRef}`,
    orderId: localRef,
    total: settled.total,
    printedAt: new Date().toISOString(),
    items: cart.items.map((l, i) => ({ name: l.name, qty: l.quantity, price: figuresShown.items[i]?.unitPrice ?? l.price })),
    payments: [{ id: `payment-${localRef}`, method: tender === 'qr' ? 'other' : tender, amount: settled.total, createdAt: new Date().toISOString() }],
    ...(outcome.kind === 'online' ? { serverOrderId: outcome.orderId } : waitingOrder(orderId)),
  });
  renewCart();
  useActiveCart.getState().saleRef();
  mark('pos:pay-stored');

  if (outcome.kind === 'queued') toast.warning(QUEUED_NOTICE);
  else {
    const points = loyaltyPoints(settled.total);
    if (customerId !== null && points > 0) {
      const id = outcome.orderId;
      void unwrap(api.earnLoyaltyPoints({ customer_id: customerId, points, order_id: id }, `loyalty-${id}`))
        .then(() => toast.success(`+${points} loyalty points earned`))
        .catch(() => undefined);
    }
  }
  return { outcome, settled: figuresShown, customerId };
}

export function saleReceiptContent(settled: Settled, tender: Tender, localRef: string, settings: ChargeInput['settings'], kick: boolean): ReceiptContent {
  const target = printerTarget(settings.printer);
  return {
    businessName: settings.business.name,
    orderNumber: localRef,
    items: settled.items.map((i) => ({ ...i })),
    subtotal: settled.subtotal,
    taxAmount: settled.tax,
    discountAmount: settled.discount,
    tipAmount: settled.tip,
    total: settled.total,
    paymentMethod: tender,
    amountPaid: settled.amountPaid,
    changeDue: settled.change,
    openDrawer: kick && target.transport !== 'windows',
    drawerPin: settings.printer.drawerPin,
  };
}

export function kicks(tender: Tender, settings: ChargeInput['settings']): boolean {
  return tender === 'cash' && settings.features.cashDrawer && settings.printer.cashDrawerKick;
}

const orDefault = (n: number | undefined, d: number) => (typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : d);

function drawerOnItsOwn(printer: PrinterSettings): Promise<OutputResult> {
  if (printer.transport === 'serial') return openCashDrawerSerial(printer.serialPort, orDefault(printer.serialBaudRate, 9600), orDefault(printer.drawerPin, 2));
  if (printer.transport === 'network') return openCashDrawerNetwork(printer.networkHost, orDefault(printer.networkPort, 9100), orDefault(printer.drawerPin, 2));
  return openCashDrawer(printer.name);
}

/** Prints the sale's receipt and opens the drawer as the rules say; failures only warn. */
export async function printAndKick(settled: Settled, tender: Tender, localRef: string, settings: ChargeInput['settings']): Promise<void> {
  const kick = kicks(tender, settings);
  const target = printerTarget(settings.printer);
  const printed = await printReceiptContent(target, saleReceiptContent(settled, tender, localRef, settings, kick));
  if (printed.status === 'failed') {
    toast.warning(`Receipt not printed: ${printed.error ?? ''}`);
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
