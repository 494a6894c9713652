// Navigation entries of the quick-access sidebar and the command palette.
import type { BusinessProfile, FeatureKey, Features } from '../shell/stores/settings';

export interface NavEntry {
  path: string;
  label: string;
  feature?: FeatureKey;
}

export function sidebarEntries(profile: BusinessProfile, features: Features): NavEntry[] {
  const all: NavEntry[] = [
    { path: '/', label: 'Terminal' },
    { path: '/menu', label: profile === 'retail' ? 'Products' : 'Menu' },
    { path: '/inventory', label: 'Inventory', feature: 'inventory' },
    { path: '/orders', label: 'Orders' },
    { path: '/tables', label: 'Tables', feature: 'tables' },
    { path: '/kds', label: 'KDS', feature: 'kitchenDisplay' },
    { path: '/customer-lookup', label: 'Customers', feature: 'customers' },
    { path: '/gift-cards', label: 'Gift Cards', feature: 'giftCards' },
    { path: '/receipts', label: 'Receipts' },
    { path: '/day-summary', label: 'Day' },
    { path: '/held-orders', label: 'Held' },
    { path: '/settings', label: 'Settings' },
  ];
  return all.filter((e) => !e.feature || features[e.feature]);
}

export function paletteEntries(profile: BusinessProfile, features: Features): NavEntry[] {
  const all: NavEntry[] = [
    { path: '/', label: 'Go to Terminal' },
    { path: '/menu', label: profile === 'retail' ? 'Go to Products' : 'Go to Menu Items' },
    { path: '/orders', label: 'Go to Orders' },
    { path: '/tables', label: 'Go to Tables', feature: 'tables' },
    { path: '/combos', label: 'Go to Combos', feature: 'combos' },
    { path: '/modifiers', label: 'Go to Modifiers', feature: 'modifiers' },
    { path: '/gift-cards', label: 'Go to Gift Cards', feature: 'giftCards' },
    { path: '/kds', label: 'Kitchen Display', feature: 'kitchenDisplay' },
    { path: '/customer-lookup', label: 'Customer Lookup', feature: 'customers' },
    { path: '/receipts', label: 'Receipts' },
    { path: '/day-summary', label: 'Day Summary' },
    { path: '/settings', label: 'Settings' },
    { path: '/held-orders', label: 'Held Orders' },
    { path: '/cash-drop', label: 'Cash Drop / Paid Out', feature: 'cashDrawer' },
    { path: '/inventory', label: 'Inventory Management', feature: 'inventory' },
    { path: '/products/quick', label: 'Product Quick Edit', feature: 'inventory' },
    { path: '/override', label: 'Manager Actions' },
    { path: '/staff', label: 'Staff & Permissions' },
  ];
  return all.filter((e) => !e.feature || features[e.feature]);
}

export function filterEntries(entries: NavEntry[], query: string): NavEntry[] {
  const q = query.trim().toLowerCase();
  return q ? entries.filter((e) => e.label.toLowerCase().includes(q)) : entries;
}

/** `/` is current only on itself; other entries also on any path below them. */
export function isCurrent(entryPath: string, pathname: string): boolean {
  if (entryPath === '/') return pathname === '/';
  return pathname === entryPath || pathname.startsWith(`${entryPath}/`);
}
