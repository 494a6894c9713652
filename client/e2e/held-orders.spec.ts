import { expect, test, type Page } from '@playwright/test';
import { BASE, HAS_SERVICE, NO_SERVICE_REASON, seedWorkingTerminal, storedState, tile } from './helpers';

test.skip(!HAS_SERVICE, NO_SERVICE_REASON);

const cartLine = (page: Page, name: string) => page.locator('.cart-line', { has: page.locator('.cart-line-name', { hasText: new RegExp(`^${name}$`) }) });

test('Hold at a table, then Release from the held orders onto the sale screen bound to it', async ({ page, context, request }) => {
  await seedWorkingTerminal(page, context, request, { profile: 'restaurant' });
  await page.goto(`${BASE}/?table=4`);
  await expect(page.locator('.cart-table')).toHaveText('Table 4');
  await tile(page, 'Espresso').click();
  await tile(page, 'Espresso').click();
  await tile(page, 'Latte').click();
  await page.getByRole('button', { name: 'Hold' }).click();
  await expect(page.getByText('Order held')).toBeVisible();
  await expect(page.getByText('No items added yet')).toBeVisible();

  await page.locator('.quick-sidebar').getByRole('link', { name: 'Held' }).click();
  const local = page.getByRole('region', { name: 'Local' });
  await expect(local.getByText('Table 4', { exact: true })).toBeVisible();
  await expect(local.getByText(/^2 items · .* · Table 4$/)).toBeVisible();
  // Reloaded from storage, as after a restart.
  await page.reload();
  await local.getByRole('button', { name: 'Release' }).click();

  await expect(page).toHaveURL(`${BASE}/?table=4`);
  await expect(page.getByText('Released Table 4')).toBeVisible();
  await expect(page.locator('.cart-table')).toHaveText('Table 4');
  await expect(cartLine(page, 'Espresso').locator('.cart-line-qty')).toHaveText('2');
  await expect(cartLine(page, 'Latte').locator('.cart-line-qty')).toHaveText('1');
  expect(await storedState(page, 'pos-held-orders')).toEqual({ orders: [] });
});
