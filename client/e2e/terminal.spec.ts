import { expect, test, type Page } from '@playwright/test';
import { BASE, seedWorkingTerminal, storedState } from './helpers';

const sidebar = (page: Page) => page.getByRole('navigation', { name: 'Quick access' });
const title = (page: Page) => page.locator('.title-bar h1');

async function openPalette(page: Page) {
  const search = page.getByPlaceholder('Type a command or search...');
  // The key handler attaches just after the first paint; press again until it is there.
  await expect(async () => {
    if (!(await search.isVisible())) await page.keyboard.press('Control+k');
    await expect(search).toBeFocused({ timeout: 500 });
  }).toPass({ timeout: 5000 });
}

test.describe('working terminal', () => {
  test('retail keeps restaurant screens out of routes, sidebar and palette', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'retail' });
    for (const path of ['/tables', '/kds', '/modifiers', '/combos']) {
      await page.goto(`${BASE}${path}`);
      await expect(page).toHaveURL(`${BASE}/`);
      await expect(page.getByRole('heading', { name: 'Terminal' })).toBeVisible();
    }
    for (const [path, heading] of [['/inventory', 'Inventory'], ['/products/quick', 'Quick Product Edit']]) {
      await page.goto(`${BASE}${path}`);
      await expect(title(page)).toHaveText(heading!);
    }
    await expect(sidebar(page).getByRole('link')).toHaveText(['Terminal', 'Products', 'Inventory', 'Orders', 'Customers', 'Gift Cards', 'Receipts', 'Day', 'Register', 'Held', 'Settings']);
    await openPalette(page);
    await page.keyboard.type('kit');
    await expect(page.getByText('No commands found')).toBeVisible();
    await page.getByPlaceholder('Type a command or search...').fill('go to');
    await expect(page.locator('.palette-item > span:first-child')).toHaveText(['Go to Terminal', 'Go to Products', 'Go to Orders', 'Go to Gift Cards']);
  });

  test('restaurant opens them, and the palette finds the kitchen', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'restaurant' });
    for (const [path, heading] of [['/tables', 'Tables'], ['/kds', 'Kitchen Display'], ['/modifiers', 'Modifiers'], ['/combos', 'Combos']]) {
      await page.goto(`${BASE}${path}`);
      await expect(title(page)).toHaveText(heading!);
      await expect(page.getByText('This screen is not available yet.')).toBeVisible();
    }
    await expect(sidebar(page).getByRole('link', { name: 'KDS' })).toBeVisible();
    await expect(sidebar(page).getByRole('link', { name: 'Tables' })).toBeVisible();
    await openPalette(page);
    await page.keyboard.type('kit');
    await expect(page.locator('.palette-item > span:first-child')).toHaveText(['Kitchen Display']);
    await page.locator('.palette-item').click();
    await expect(page).toHaveURL(`${BASE}/kds`);
    await expect(page.getByPlaceholder('Type a command or search...')).toBeHidden();
  });

  test('offline path, unknown paths and the two payment screens', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request);
    await page.goto(`${BASE}/orders`);
    await page.goto(`${BASE}/offline`);
    await expect(page).toHaveURL(`${BASE}/`);
    await page.goBack();
    await expect(page).toHaveURL(`${BASE}/orders`);

    await page.goto(`${BASE}/no/such/screen`);
    await expect(page.getByText('404')).toBeVisible();
    await expect(page.getByText('Page not found')).toBeVisible();
    await page.getByRole('button', { name: 'Go home' }).click();
    await expect(page).toHaveURL(`${BASE}/`);

    await page.goto(`${BASE}/payment/42`);
    await expect(title(page)).toHaveText('Payment');
    // The payment screen has nothing to charge without lines and goes back to the sale.
    await page.goto(`${BASE}/payment`);
    await expect(page).toHaveURL(`${BASE}/`);
  });

  test('keyboard shortcuts', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request);
    await page.goto(`${BASE}/`);
    await expect(page.getByRole('heading', { name: 'Terminal' })).toBeVisible();

    const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await expect(async () => {
      await page.keyboard.press('F1');
      await expect(help).toBeVisible({ timeout: 500 });
    }).toPass({ timeout: 5000 });
    await expect(help.locator('dd')).toHaveText(['Open command palette', 'Charge current order', 'Close modal / cancel', 'Show this help', 'Apply discount', 'Refund order']);
    await page.keyboard.press('Escape');
    await expect(help).toBeHidden();

    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(`${BASE}/`);

    await page.keyboard.press('F2');
    await expect(page).toHaveURL(`${BASE}/discount/current`);
    await page.keyboard.press('F3');
    await expect(page).toHaveURL(`${BASE}/refund/current`);

    await openPalette(page);
    await page.keyboard.press('Escape');
    await expect(page.getByPlaceholder('Type a command or search...')).toBeHidden();
  });

  test('Enter charges a cart with lines, but not from a text field', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { cart: { items: [{ lineId: '1::', quantity: 1 }], serverOrderId: 77 } });
    await page.goto(`${BASE}/`);
    await expect(page.getByRole('heading', { name: 'Terminal' })).toBeVisible();
    await openPalette(page);
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(`${BASE}/`);
    await page.keyboard.press('Escape');
    await page.keyboard.press('F2');
    await expect(page).toHaveURL(`${BASE}/discount/77`);
    await page.goto(`${BASE}/`);
    await expect(page.getByRole('heading', { name: 'Terminal' })).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(`${BASE}/payment`);
  });

  test('the theme toggle survives a reload', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request);
    await page.goto(`${BASE}/orders`);
    const layout = page.locator('.working-layout');
    await expect(layout).toHaveAttribute('data-theme', 'dark');
    // Let the service's settings (and their theme) arrive first, as a person would.
    await page.waitForLoadState('networkidle');
    await page.getByRole('button', { name: 'Toggle theme' }).click();
    await expect(layout).toHaveAttribute('data-theme', 'light');
    await page.reload();
    await expect(layout).toHaveAttribute('data-theme', 'light');
    await expect(layout).toHaveCSS('background-color', 'rgb(246, 244, 239)');
  });

  test('language cookie ar gives a right-to-left document', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request);
    await context.addCookies([{ name: 'language', value: 'ar', url: BASE }]);
    await page.goto(`${BASE}/orders`);
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
    await context.addCookies([{ name: 'language', value: 'fr', url: BASE }]);
    await page.reload();
    await expect(page.locator('html')).toHaveAttribute('dir', 'ltr');
    await expect(page.locator('html')).toHaveAttribute('lang', 'fr');
  });

  test('idle sign-out after the set minute', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { autoLogoutMinutes: 1 });
    await page.clock.install();
    await page.goto(`${BASE}/orders`);
    await expect(title(page)).toHaveText('Orders');
    await page.clock.runFor(50000);
    await page.mouse.move(200, 200);
    await page.clock.runFor(50000);
    await expect(title(page)).toHaveText('Orders');
    await page.clock.runFor(15000);
    await expect(page.getByRole('heading', { name: "Who's working?" })).toBeVisible();
    expect(await storedState(page, 'employee-session')).toEqual({ employee: null, isActive: false });
    expect(await storedState(page, 'pos-terminal-context')).toEqual({ locationId: 1, terminalId: 1 });
  });

  test('below 768 px the sidebar hides and the title bar stays', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request);
    await page.setViewportSize({ width: 760, height: 700 });
    await page.goto(`${BASE}/receipts`);
    await expect(title(page)).toHaveText('Receipt History');
    await expect(sidebar(page)).toBeHidden();
    await page.setViewportSize({ width: 1024, height: 700 });
    await expect(sidebar(page)).toBeVisible();
    await expect(sidebar(page).getByRole('link', { name: 'Receipts' })).toHaveAttribute('aria-current', 'page');
  });

  test('the assistant panel names the current page, and Sign out returns to the PIN screen', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request);
    await page.goto(`${BASE}/day-summary`);
    await page.getByRole('button', { name: 'Nivra AI' }).click();
    await expect(page.getByRole('complementary', { name: 'Nivra AI' })).toContainText('Current page: Day Summary');
    await page.getByRole('button', { name: 'Sign out' }).click();
    await expect(page.getByRole('heading', { name: "Who's working?" })).toBeVisible();
  });
});
