// One tap of "Confirm Payment": create and charge the order, then hand the sale to the
// shared end of every payment (drawer count, receipt), renew the cart; the screen prints.
import { api } from '../../api/catalogue';
import { readId } from '../../api/envelopes';
import { unwrap } from '../../api/http';
import { randomId } from '../../api/values';
import { useTerminalContext } from '../../auth/terminalContext';
import { roundMinor } from '../../layout/format';
import type { SettingsState } from '../../layout/settings';
import { toast } from '../../layout/toast';
import { looksLocal, numberOf } from '../../offline/ids';
import { useOfflineOrderQueue, type ParkedSale } from '../../offline/parkedQueues';
import { buildOrderRequest, linesNotOnOrder, orderItem, renewCart, useActiveCart, wholePositive, type ActiveCartState } from '../pos';
import type { PrintedReceipt } from '../receipts';
import { loyaltyPoints, settle, type PaymentFigures, type Settled, type Tender } from './figures';
import { chargeBody, recordSale, type PaidSale, type SaleSettings } from './settle';

export const PAYMENT_FAILED = 'Payment failed. Please try again.';
export const QUEUED_NOTICE = 'Cash order saved offline. It will sync when connection returns.';

export interface ChargeInput {
  tender: Tender;
  figures: PaymentFigures;
  received: number;
  /** The local reference fixed when the screen opened. */
  localRef: string;
  settings: SaleSettings & Partial<Pick<SettingsState, 'taxRate'>>;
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

type Cart = ActiveCartState & { saleRef(): string };

/** A queued sale's receipt: filed under the till's id of its order until the service gives its own. */
function waitingOrder(orderId: number | null): Pick<PaidSale, 'serverOrderId' | 'localOrderId'> {
  if (orderId === null) return {};
  return looksLocal(orderId) ? { localOrderId: orderId } : { serverOrderId: orderId };
}

async function orderFor(cart: Cart, request: Record<string, unknown>, key: string): Promise<number> {
  const bound = wholePositive(cart.serverOrderId);
  if (bound !== null) {
    // What was rung up after the resume goes onto the order first, so the charge covers it.
    const added = linesNotOnOrder(cart).map(({ line, quantity }) => ({ ...orderItem(line, true, quantity) }));
    if (added.length > 0) {
      await unwrap(api.addOrderItems(bound, added, `items-${cart.saleRef()}`));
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
export async function charge(
  input: ChargeInput,
): Promise<{ outcome: ChargeOutcome; settled: Settled; customerId: number | null; printed?: PrintedReceipt }> {
  const cart = useActiveCart.getState() as Cart;
  const { tender, figures, received, localRef, settings } = input;
  const settled = settle(cart.items, figures, received, tender, settings.currency);
  const customerId = wholePositive(cart.customerId);
  const ref = cart.saleRef();
  const orderKey = `order-${ref}`;
  // One key per tap: a retry of this request or its parked replay sends it again.
  const chargeKey = randomId(`charge-${ref}-`, 8);
  const tenders = [{ method: tender, amount: settled.total }];
  const cashIn = tender === 'cash' ? settled.amountPaid : 0;
  const body = chargeBody(tenders, settled.tip, cashIn, settings.currency);
  const request = buildOrderRequest(cart, {
    locationId: useTerminalContext.getState().locationId,
    tablesOn: settings.features.tables,
    guarded: false,
    paymentMethod: tender,
    taxRate: settings.taxRate,
  }) as unknown as Record<string, unknown>;
  request.items = (request.items as Record<string, unknown>[]).map((item) => ({ ...item, unit_price: roundMinor(Number(item.unit_price), settings.currency) }));

  const unbound = wholePositive(cart.serverOrderId) === null;
  let outcome: ChargeOutcome;
  let orderId: number | null = null;
  let number: string | undefined;
  try {
    mark('pos:pay-start');
    orderId = await orderFor(cart, request, orderKey);
    mark('pos:pay-created');
    const paid = await unwrap(api.chargeOrder(orderId, { ...body }, chargeKey));
    mark('pos:pay-charged');
    createdForSale.delete(ref);
    // Without the service the charge waits in the till's outbox, which sends it later with its key.
    const waits = typeof paid === 'object' && paid !== null && (paid as { pendingSync?: unknown }).pendingSync === true;
    outcome = waits ? { kind: 'queued' } : { kind: 'online', orderId };
    if (!waits) number = numberOf(paid).number;
  } catch {
    if (tender !== 'cash' || !unbound) return { outcome: { kind: 'failed', message: PAYMENT_FAILED }, settled, customerId };
    const entry: ParkedSale = { order: request, idempotencyKey: orderKey, charge: body, chargeKey, saleRef: localRef };
    if (orderId !== null) entry.orderId = orderId;
    useOfflineOrderQueue.getState().enqueue(entry);
    createdForSale.delete(ref);
    outcome = { kind: 'queued' };
  }

  const printed = recordSale(
    {
      localRef,
      items: settled.items,
      subtotal: settled.subtotal,
      discount: settled.discount,
      tax: settled.tax,
      tip: settled.tip,
      total: settled.total,
      tenders,
      cashTendered: cashIn,
      ...(number !== undefined ? { orderNumber: number } : {}),
      ...(outcome.kind === 'online' ? { serverOrderId: outcome.orderId } : waitingOrder(orderId)),
    },
    settings,
  );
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
  return { outcome, settled, customerId, printed };
}
