// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { filterEntries, isCurrent, pageLabel as labelIn, paletteEntries as paletteIn, sidebarEntries as sidebarIn } from '../layout/navigation';
import { PROFILE_FEATURES, type BusinessProfile, type Features } from '../config/settings';
import { SCREEN_ROUTES } from './routes';

const sidebarEntries = (p: BusinessProfile, f: Features) => sidebarIn(SCREEN_ROUTES, p, f);
const paletteEntries = (p: BusinessProfile, f: Features) => paletteIn(SCREEN_ROUTES, p, f);
const pageLabel = (path: string) => labelIn(SCREEN_ROUTES, path);

describe('navigation entries', () => {
  it('leaves out entries whose switch is off, per profile', () => {
    const retail = sidebarEntries('retail', PROFILE_FEATURES.retail).map((e) => e.label);
    expect(retail).toEqual(['Terminal', 'Products', 'Inventory', 'Orders', 'Customers', 'Gift Cards', 'Receipts', 'Day', 'Register', 'Held', 'Settings']);
    const restaurant = sidebarEntries('restaurant', PROFILE_FEATURES.restaurant).map((e) => e.path);
    expect(restaurant).toEqual(['/', '/menu', '/inventory', '/orders', '/tables', '/kds', '/customer-lookup', '/gift-cards', '/receipts', '/day-summary', '/cash-drop', '/held-orders', '/settings']);
    const noInventory = paletteEntries('quick_service', { ...PROFILE_FEATURES.quick_service, inventory: false, cashDrawer: false }).map((e) => e.label);
    expect(noInventory).not.toContain('Inventory Management');
    expect(noInventory).not.toContain('Product Quick Edit');
    expect(noInventory).not.toContain('Cash Drop / Paid Out');
    expect(noInventory).toContain('Go to Menu Items');
    expect(paletteEntries('restaurant', PROFILE_FEATURES.restaurant)).toHaveLength(19);
  });

  it.each([
    ['kit', 'restaurant', ['Kitchen Display']],
    ['KIT', 'quick_service', ['Kitchen Display']],
    ['kit', 'retail', []],
    ['go to', 'retail', ['Go to Terminal', 'Go to Products', 'Go to Orders', 'Go to Gift Cards']],
    ['  ', 'retail', null],
  ] as const)('palette search %j with %s', (query, profile, expected) => {
    const entries = paletteEntries(profile, PROFILE_FEATURES[profile]);
    const labels = filterEntries(entries, query).map((e) => e.label);
    expect(labels).toEqual(expected ?? entries.map((e) => e.label));
  });

  it.each([
    ['/', '/', true],
    ['/', '/orders', false],
    ['/orders', '/orders', true],
    ['/orders', '/orders/5', true],
    ['/orders', '/ordersx', false],
  ])('entry %s is current on %s: %s', (entry, path, expected) => expect(isCurrent(entry, path)).toBe(expected));
});

describe('page labels', () => {
  it.each([
    ['/', 'Terminal'],
    ['/payment', 'Payment'],
    ['/payment/42', 'Payment'],
    ['/split-bill/current', 'Split Bill'],
    ['/receipt', 'Receipt'],
    ['/receipts', 'Receipts'],
    ['/products/quick', 'Quick Product Edit'],
    ['/products', undefined],
    ['/kds/', 'Kitchen Display'],
    ['/offline', undefined],
    ['/nowhere', undefined],
  ])('%s -> %s', (path, label) => expect(pageLabel(path)).toBe(label));
});
