// Hold and Complete Order, the two cart panel actions that empty the cart.
import { api } from '../api/catalogue';
import { unwrap } from '../api/http';
import { useTerminalContext } from '../auth/terminalContext';
import { useSettings } from '../config/settings';
import { toast } from '../layout/toast';
import { useActiveCart } from './activeCart';
import { useHeldOrders } from './heldOrders';
import { buildOrderRequest, createdOrderId, linesNotOnOrder, orderItem } from './orderRequest';

/** Empties the cart for the next sale; the signed-in context stays with it. */
export function renewCart(): void {
  const { branchId, terminalId, employeeId, clearCart, setContext } = useActiveCart.getState();
  clearCart();
  setContext(branchId, terminalId, employeeId);
}

export function holdLabel(tableNumber: string | null, tablesOn: boolean, now = new Date()): string {
  return tablesOn && tableNumber ? `Table ${tableNumber}` : `Cart ${now.toLocaleTimeString()}`;
}

/** The label Hold suggests for the cart as it is now. */
export function suggestedHoldLabel(): string {
  return holdLabel(useActiveCart.getState().tableNumber, useSettings.getState().features.tables);
}

/** Parks the cart under the name given, or the suggested label when it is blank. */
export function holdCart(name = ''): boolean {
  const cart = useActiveCart.getState();
  if (cart.items.length === 0) return false;
  const tablesOn = useSettings.getState().features.tables;
  // The whole line is kept, so modifiers, variant and note come back on release.
  const lines = cart.items.map((l) => ({ ...l, id: l.lineId }));
  const label = name.trim() || holdLabel(cart.tableNumber, tablesOn);
  const held = useHeldOrders.getState().hold(label, lines, tablesOn ? cart.tableNumber : null);
  if (!held) return false;
  renewCart();
  toast.success('Order held');
  return true;
}

/**
 * Saves the cart as a backend order without payment. A cart resumed from a backend
 * order adds to that order whatever it does not hold yet, so nothing rung up after
 * the resume is lost. Both requests carry the sale's key, so a retry after a lost
 * answer cannot create a second order.
 */
export async function completeOrder(): Promise<boolean> {
  const cart = useActiveCart.getState();
  if (cart.items.length === 0) return false;
  const ref = cart.saleRef();
  try {
    if (cart.serverOrderId === null) {
      const request = buildOrderRequest(cart, {
        locationId: useTerminalContext.getState().locationId,
        tablesOn: useSettings.getState().features.tables,
        guarded: true,
        taxRate: useSettings.getState().taxRate,
        rungUpAt: cart.rungUpAt(),
      });
      const answer = await unwrap(api.createOrder({ ...request }, `order-${ref}`));
      if (createdOrderId(answer) === null) throw new Error('no order id in the answer');
    } else {
      const added = linesNotOnOrder(cart).map(({ line, quantity }) => ({ ...orderItem(line, true, quantity) }));
      if (added.length > 0) await unwrap(api.addOrderItems(cart.serverOrderId, added, `items-${ref}`, cart.rungUpAt()));
    }
  } catch {
    toast.error('Failed to complete order');
    return false;
  }
  renewCart();
  toast.success('Order saved to Orders');
  return true;
}
