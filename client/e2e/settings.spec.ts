import { expect, test, type Page } from '@playwright/test';
import { BASE, managerHeaders, seedWorkingTerminal, signInToken, staffSession, storedState } from './helpers';

const section = (page: Page, name: string) => page.getByRole('region', { name, exact: true });
const maria = { id: '1', posUserId: '1', locationId: 1, name: 'Maria Manager', role: 'manager', capabilities: {} };

interface Stored {
  business: Record<string, string>;
  businessProfile: string;
  features: Record<string, boolean>;
  receiptFooter: string;
  taxRate: number;
  tipPresets: number[];
  printer: Record<string, unknown>;
  autoLogoutMinutes: number;
  speedMode: boolean;
  barMode: boolean;
  quickAccessSidebar: boolean;
}

test('every local section edits the store, and the edits are there after a reload', async ({ page, context, request }) => {
  await seedWorkingTerminal(page, context, request, { profile: 'restaurant' });
  await page.goto(`${BASE}/settings`);
  // The account's business, once it arrives, replaces the name on a till that never had it: edit after that.
  await expect.poll(async () => (await storedState<{ accountBusiness?: unknown }>(page, 'pos-settings'))?.accountBusiness).toBeTruthy();

  const business = section(page, 'Business');
  await business.getByLabel('Business name (appears on receipt)').fill('Cafe Uno');
  await business.getByLabel('Address').fill('1 Main St');
  await business.getByLabel('Phone').fill('555-0100');

  await section(page, 'Tax').getByLabel('Tax rate (%)').fill('12.5');
  await section(page, 'Tip Presets').getByLabel('Preset 2 (%)').fill('22');

  const printer = section(page, 'Printer & Cash Drawer');
  await expect(printer.getByText('Native printer and cash drawer discovery is available in the desktop app only.')).toBeVisible();
  await printer.getByLabel('Transport').selectOption('network');
  await printer.getByLabel('Printer host / IP').fill('192.168.1.50');
  await printer.getByLabel('TCP port').fill('9101');
  await printer.getByLabel('Copies').fill('9');
  await printer.getByLabel('Character set').selectOption('pc858');
  await printer.getByLabel('Drawer pin').selectOption('5');

  const station = section(page, 'Workstation');
  await expect(station.getByText('Location 1 / Terminal 1')).toBeVisible();
  await station.getByLabel('Auto logout after (minutes)').fill('15');
  await station.getByLabel('Speed mode (one tap to add)').check();
  await station.getByLabel('Bar mode UI').check();
  await station.getByLabel('Quick access sidebar').uncheck();
  await expect(page.locator('.quick-sidebar')).toHaveCount(0);

  await page.reload();
  await expect(business.getByLabel('Business name (appears on receipt)')).toHaveValue('Cafe Uno');
  await expect(business.getByLabel('Phone')).toHaveValue('555-0100');
  await expect(section(page, 'Tax').getByLabel('Tax rate (%)')).toHaveValue('12.50');
  await expect(section(page, 'Tip Presets').getByLabel('Preset 2 (%)')).toHaveValue('22');
  await expect(printer.getByLabel('Printer host / IP')).toHaveValue('192.168.1.50');
  await expect(printer.getByLabel('Copies')).toHaveValue('5');
  await expect(printer.getByLabel('Character set')).toHaveValue('pc858');
  await expect(printer.getByLabel('Drawer pin')).toHaveValue('5');
  await expect(station.getByLabel('Auto logout after (minutes)')).toHaveValue('15');
  await expect(station.getByLabel('Bar mode UI')).toBeChecked();

  const stored = (await storedState<Stored>(page, 'pos-settings'))!;
  expect(stored.business).toEqual({ name: 'Cafe Uno', address: '1 Main St', phone: '555-0100' });
  expect(stored.taxRate).toBeCloseTo(0.125, 10);
  expect(stored.tipPresets).toEqual([0.1, 0.22, 0.18, 0.2]);
  expect(stored.printer).toMatchObject({ transport: 'network', networkHost: '192.168.1.50', networkPort: 9101, copies: 5, charset: 'pc858', drawerPin: 5, cashDrawerKick: true });
  expect(stored).toMatchObject({ autoLogoutMinutes: 15, speedMode: true, barMode: true, quickAccessSidebar: false });

  // Tax above 100% is kept at 100%; unticking the drawer kick hides the pin.
  await section(page, 'Tax').getByLabel('Tax rate (%)').fill('150');
  await printer.getByLabel('Kick cash drawer on print').uncheck();
  await expect(printer.getByLabel('Drawer pin')).toHaveCount(0);
  expect((await storedState<Stored>(page, 'pos-settings'))!.taxRate).toBe(1);

  await page.getByRole('button', { name: 'Reset to defaults' }).click();
  await expect(page.getByText('Settings reset to defaults')).toBeVisible();
  await expect(business.getByLabel('Business name (appears on receipt)')).toHaveValue('My Business');
  await expect(section(page, 'POS Experience').getByLabel('Workflow')).toHaveValue('retail');
  await expect(printer.getByLabel('Transport')).toHaveValue('windows');
  await expect(printer.getByLabel('Windows printer name')).toHaveValue('Default');
});

// The till takes the account's business and the service's settings once after start; edits
// made before those answers arrive would be replaced by them, so the tests edit after them.
async function openSettingsLoaded(page: Page): Promise<void> {
  const answered = (path: string) => page.waitForResponse((r) => r.request().method() === 'GET' && r.url().endsWith(path));
  const loaded = Promise.all([answered('/pos/settings'), answered('/business/me')]);
  await page.goto(`${BASE}/settings`);
  await loaded;
  await page.waitForLoadState('networkidle');
}

test('the business settings go to the service, its answer is applied, and they come back after a reload', async ({ page, context, request }) => {
  const token = await signInToken(request);
  const auth = { Authorization: `Bearer ${token}` };
  const before = await (await request.get(`${BASE}/pos/settings`, { headers: auth })).json();
  try {
    await seedWorkingTerminal(page, context, request, { profile: 'retail', employee: maria, staffSession: await staffSession(request, token) });
    await openSettingsLoaded(page);
    const experience = section(page, 'POS Experience');
    await experience.getByLabel('Workflow').selectOption('quick_service');
    await expect(experience.getByLabel('Kitchen display')).toBeChecked();
    await experience.getByLabel('Gift cards').uncheck();
    await experience.getByLabel('Tables').check();
    await experience.getByLabel('Default theme').selectOption('slate');
    await section(page, 'Receipt').getByLabel('Footer message').fill('See you soon');

    const put = page.waitForRequest((r) => r.method() === 'PUT' && r.url().endsWith('/pos/settings'));
    await experience.getByRole('button', { name: 'Save Business Settings' }).click();
    expect((await put).postDataJSON()).toEqual({
      business_profile: 'quick_service',
      theme: 'slate',
      features: { tables: true, kitchen_display: true, modifiers: true, combos: true, tips: true, gift_cards: false, customers: true, inventory: true, cash_drawer: true },
      receipt_footer: 'See you soon',
    });
    await expect(page.getByText('POS settings saved')).toBeVisible();

    const onService = await (await request.get(`${BASE}/pos/settings`, { headers: auth })).json();
    expect(onService.settings).toMatchObject({ business_profile: 'quick_service', theme: 'slate', receipt_footer: 'See you soon', features: { gift_cards: false, tables: true } });

    // Another till changes the footer; a reload here takes the service's values over the local ones.
    await request.put(`${BASE}/pos/settings`, { headers: await managerHeaders(request, token), data: { receipt_footer: 'Changed elsewhere' } });
    await page.reload();
    await expect(section(page, 'Receipt').getByLabel('Footer message')).toHaveValue('Changed elsewhere');
    await expect(experience.getByLabel('Workflow')).toHaveValue('quick_service');
    await expect(experience.getByLabel('Gift cards')).not.toBeChecked();
    await expect(experience.getByLabel('Tables')).toBeChecked();
    await expect(experience.getByLabel('Default theme')).toHaveValue('slate');
    // Outside the host the hardware sections and the device search are not there at all.
    await expect(section(page, 'KDS Hardware Display')).toHaveCount(0);
    await expect(section(page, 'Hardware Status')).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Find network devices' })).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Refresh' })).toHaveCount(0);
  } finally {
    await request.put(`${BASE}/pos/settings`, { headers: await managerHeaders(request, token), data: before.settings });
  }
});

test('a save the service refuses keeps the local edits', async ({ page, context, request }) => {
  // A cashier's staff session may not change the settings.
  const token = await signInToken(request);
  await seedWorkingTerminal(page, context, request, { profile: 'retail', staffSession: await staffSession(request, token, 'Carlos Cashier', '2222') });
  await openSettingsLoaded(page);
  await section(page, 'Receipt').getByLabel('Footer message').fill('Only here');
  await section(page, 'POS Experience').getByRole('button', { name: 'Save Business Settings' }).click();
  await expect(page.getByText('Failed to save POS settings')).toBeVisible();
  await expect(section(page, 'Receipt').getByLabel('Footer message')).toHaveValue('Only here');
});

test('reassigning the workstation clears the cart and the terminal, and the gate asks for a terminal', async ({ page, context, request }) => {
  await seedWorkingTerminal(page, context, request, {
    cart: { items: [{ lineId: 'l1', id: '1', productId: 1, name: 'Espresso', unitPrice: 3, price: 3, quantity: 1, modifiers: [] }] },
  });
  await page.goto(`${BASE}/settings`);
  await section(page, 'Workstation').getByRole('button', { name: 'Reassign' }).click();
  await expect(page.getByText('Terminal assignment cleared')).toBeVisible();
  expect(await storedState(page, 'pos-terminal-context')).toMatchObject({ locationId: null, terminalId: null });
  expect(((await storedState<{ items: unknown[] }>(page, 'pos-active-cart'))?.items ?? []).length).toBe(0);
  await expect(page.getByRole('list', { name: 'Terminals' })).toBeVisible();
});
