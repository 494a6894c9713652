import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router';
import { ROUTE_TABLE } from './routeTable';
import { NotFound } from './NotFound';
import { useSettings } from './stores/settings';

type Loader = () => Promise<Record<string, unknown>>;

function screen(load: Loader, name: string): LazyExoticComponent<ComponentType> {
  return lazy(async () => ({ default: (await load())[name] as ComponentType }));
}

// Screens load on demand, the first time their route is shown.
const SCREENS: Record<string, LazyExoticComponent<ComponentType>> = {
  '/': screen(() => import('../features/pos'), 'SaleScreen'),
  '/menu': screen(() => import('../features/menu-items'), 'MenuItemsScreen'),
  '/modifiers': screen(() => import('../features/modifiers'), 'ModifiersScreen'),
  '/combos': screen(() => import('../features/combos'), 'CombosScreen'),
  '/split-bill/:orderId': screen(() => import('../features/payment'), 'SplitBillScreen'),
  '/payment': screen(() => import('../features/payment'), 'PaymentScreen'),
  '/payment/:orderId': screen(() => import('../features/payment'), 'MultiPayScreen'),
  '/refund/:orderId': screen(() => import('../features/refund'), 'RefundScreen'),
  '/discount/:orderId': screen(() => import('../features/discount'), 'DiscountScreen'),
  '/gift-cards': screen(() => import('../features/gift-cards'), 'GiftCardsScreen'),
  '/kds': screen(() => import('../features/kds'), 'KitchenDisplayScreen'),
  '/customer-lookup': screen(() => import('../features/customer-lookup'), 'CustomerLookupScreen'),
  '/receipts': screen(() => import('../features/receipts'), 'ReceiptHistoryScreen'),
  '/receipt': screen(() => import('../features/receipts'), 'ReceiptScreen'),
  '/day-summary': screen(() => import('../features/day-summary'), 'DaySummaryScreen'),
  '/override': screen(() => import('../features/override'), 'ManagerOverrideScreen'),
  '/products/quick': screen(() => import('../features/product-quick-edit'), 'ProductQuickEditScreen'),
  '/orders': screen(() => import('../features/orders'), 'OrdersScreen'),
  '/tables': screen(() => import('../features/tables'), 'TablesScreen'),
  '/close-session': screen(() => import('../features/close-session'), 'CloseSessionScreen'),
  '/settings': screen(() => import('../features/settings'), 'SettingsScreen'),
  '/held-orders': screen(() => import('../features/orders'), 'HeldOrdersScreen'),
  '/cash-drop': screen(() => import('../features/cash-drop'), 'CashDropScreen'),
  '/inventory': screen(() => import('../features/inventory'), 'InventoryScreen'),
  '/staff': screen(() => import('../features/staff'), 'StaffScreen'),
};

export function RouteTree() {
  const { pathname } = useLocation();
  const features = useSettings((s) => s.features);
  return (
    // Keyed by path: a move to another path builds the screen anew.
    <Routes key={pathname}>
      {ROUTE_TABLE.map(({ path, feature }) => {
        const Screen = SCREENS[path];
        if (!Screen) return null;
        const element =
          feature && !features[feature] ? (
            <Navigate to="/" replace />
          ) : (
            <Suspense fallback={null}>
              <Screen />
            </Suspense>
          );
        return <Route key={path} path={path} element={element} />;
      })}
      <Route path="/offline" element={<Navigate to="/" replace />} />
      <Route path="*" element={<NotFound />} />
    </Routes>
  );
}
