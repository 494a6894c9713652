// One tap of "Confirm Payment": create and charge the order, then hand the sale to the
// shared end of every payment (drawer count, receipt), renew the cart; the screen prints.
import { api } from '../../api/catalogue';
import { readId } from '../../api/envelopes';
import { unwrap } from '../../api/http';
import { randomId } from '../../api/values';
import { useTerminalContext } from '../../auth/terminalContext';
import { roundMinor } from '../../money/money';
import type { SettingsState } from '../../config/settings';
import { toast } from '../../layout/toast';
import { looksLocal, numberOf } from '../../offline/ids';
import { parkSale, type ParkedSale } from '../../offline/park';
import { buildOrderRequest, linesNotOnOrder, orderItem, wholePositive } from '../../sale/orderRequest';
import { renewCart } from '../../sale/saleActions';
import { useActiveCart, type ActiveCartState } from '../../sale/activeCart';
import type { PrintedReceipt } from '../../sale/receipts';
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
    rungUpAt: cart.rungUpAt(),
  }) as unknown as Record<string, unknown>;
  request.items = (request.items as Record<string, unknown>[]).map((item) => ({ ...item, unit_price: roundMinor(Number(item.unit_price), settings.currency) }));

  const unbound = wholePositive(cart.serverOrderId) === null;
  let outcome: ChargeOutcome;
  let orderId: number | null = null;
  let number: string | undefined;
  let shown = settled;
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
    if (!waits) {
      number = numberOf(paid).number;
      shown = servedFigures(settled, paid);
    }
  } catch (err) {
    if (tender !== 'cash' || !unbound) return { outcome: { kind: 'failed', message: PAYMENT_FAILED }, settled, customerId };
    const entry: ParkedSale = { order: request, idempotencyKey: orderKey, charge: body, chargeKey, saleRef: localRef };
    if (orderId !== null) entry.orderId = orderId;
    const parked = await parkSale(entry, err instanceof Error ? err.message : undefined);
    if (parked.localOrderId !== null) orderId = parked.localOrderId;
    createdForSale.delete(ref);
    outcome = { kind: 'queued' };
  }

  const printed = recordSale(
    {
      localRef,
      items: shown.items,
      subtotal: shown.subtotal,
      discount: shown.discount,
      tax: shown.tax,
      tip: shown.tip,
      total: shown.total,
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
  return { outcome, settled: shown, customerId, printed };
}
