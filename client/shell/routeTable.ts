import type { FeatureKey } from './stores/settings';

export interface RouteEntry {
  path: string;
  label: string;
  feature?: FeatureKey;
}

// The working terminal's paths; `/offline` and unknown paths are handled beside them.
export const ROUTE_TABLE: RouteEntry[] = [
  { path: '/', label: 'Terminal' },
  { path: '/menu', label: 'Menu' },
  { path: '/modifiers', label: 'Modifiers', feature: 'modifiers' },
  { path: '/combos', label: 'Combos', feature: 'combos' },
  { path: '/split-bill/:orderId', label: 'Split Bill' },
  { path: '/payment', label: 'Payment' },
  { path: '/payment/:orderId', label: 'Payment' },
  { path: '/refund/:orderId', label: 'Refund' },
  { path: '/discount/:orderId', label: 'Discount' },
  { path: '/gift-cards', label: 'Gift Cards', feature: 'giftCards' },
  { path: '/kds', label: 'Kitchen Display', feature: 'kitchenDisplay' },
  { path: '/customer-lookup', label: 'Customer Lookup', feature: 'customers' },
  { path: '/receipts', label: 'Receipts' },
  { path: '/receipt', label: 'Receipt' },
  { path: '/day-summary', label: 'Day Summary' },
  { path: '/override', label: 'Manager Override' },
  { path: '/products/quick', label: 'Quick Product Edit', feature: 'inventory' },
  { path: '/orders', label: 'Orders' },
  { path: '/tables', label: 'Tables', feature: 'tables' },
  { path: '/close-session', label: 'Close Session' },
  { path: '/settings', label: 'Settings' },
  { path: '/held-orders', label: 'Held Orders' },
  { path: '/cash-drop', label: 'Cash Drop', feature: 'cashDrawer' },
  { path: '/inventory', label: 'Inventory', feature: 'inventory' },
  { path: '/staff', label: 'Staff' },
];

const LABELLED = ROUTE_TABLE.map((r) => ({ prefix: r.path.replace(/\/:[^/]+$/, ''), label: r.label }))
  .filter((r, i, all) => all.findIndex((o) => o.prefix === r.prefix) === i)
  .sort((a, b) => b.prefix.length - a.prefix.length);

/** The page label of a path: that of the longest listed path it equals or lies below. */
export function pageLabel(pathname: string): string | undefined {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  if (path === '/offline' || path.startsWith('/offline/')) return undefined;
  for (const { prefix, label } of LABELLED) {
    if (prefix === '/') {
      if (path === '/') return label;
    } else if (path === prefix || path.startsWith(`${prefix}/`)) {
      return label;
    }
  }
  return undefined;
}
