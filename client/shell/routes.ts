// Every screen of the working terminal, from the features' own entries.
import type { KeyBinding, ScreenRoute } from '../layout/navigation';
import { routes as cashDrop } from '../features/cash-drop/route';
import { routes as closeSession } from '../features/close-session/route';
import { routes as combos } from '../features/combos/route';
import { routes as customerLookup } from '../features/customer-lookup/route';
import { routes as daySummary } from '../features/day-summary/route';
import { routes as discount } from '../features/discount/route';
import { routes as giftCards } from '../features/gift-cards/route';
import { routes as heldOrders } from '../features/held-orders/route';
import { routes as inventory } from '../features/inventory/route';
import { routes as kds } from '../features/kds/route';
import { routes as menuItems } from '../features/menu-items/route';
import { routes as modifiers } from '../features/modifiers/route';
import { routes as orders } from '../features/orders/route';
import { routes as override } from '../features/override/route';
import { routes as payment } from '../features/payment/route';
import { routes as pos } from '../features/pos/route';
import { routes as productQuickEdit } from '../features/product-quick-edit/route';
import { routes as receipts } from '../features/receipts/route';
import { routes as refund } from '../features/refund/route';
import { routes as settings } from '../features/settings/route';
import { routes as staff } from '../features/staff/route';
import { routes as tables } from '../features/tables/route';

export const SCREEN_ROUTES: readonly ScreenRoute[] = [
  ...pos, ...menuItems, ...modifiers, ...combos, ...payment, ...refund, ...discount, ...giftCards, ...kds,
  ...customerLookup, ...receipts, ...daySummary, ...override, ...productQuickEdit, ...orders, ...tables,
  ...closeSession, ...settings, ...heldOrders, ...cashDrop, ...inventory, ...staff,
];

export const KEY_BINDINGS: readonly KeyBinding[] = SCREEN_ROUTES.flatMap((r) => r.keys ?? []);
