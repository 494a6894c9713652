import { expect, test, type Page } from '@playwright/test';
import { BASE, seedWorkingTerminal, shoot, storedState, tile } from './helpers';

const cartLine = (page: Page, name: string) => page.locator('.cart-line', { has: page.locator('.cart-line-name', { hasText: new RegExp(`^${name}$`) }) });

test('Hold at a table, then Release from the held orders onto the sale screen bound to it', async ({ page, context, request }) => {
  await seedWorkingTerminal(page, context, request, { profile: 'restaurant' });
  await page.goto(`${BASE}/?table=4`);
  await expect(page.locator('.cart-table')).toHaveText('Table 4');
  await tile(page, 'Espresso').click();
  await tile(page, 'Espresso').click();
  await tile(page, 'Latte').click();
  await page.getByRole('button', { name: 'Hold' }).click();
  // Left blank, the name is the table.
  await expect(page.getByLabel('Name (optional)')).toHaveAttribute('placeholder', 'Table 4');
  await page.getByRole('dialog', { name: 'Hold order' }).getByRole('button', { name: 'Hold' }).click();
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

test('a held order keeps its name and its line note; Discard asks first', async ({ page, context, request }) => {
  await seedWorkingTerminal(page, context, request, { profile: 'retail' });
  await page.goto(`${BASE}/`);
  await tile(page, 'Espresso').click();
  await tile(page, 'Latte').click();
  await cartLine(page, 'Latte').getByRole('button', { name: '+ Add note' }).click();
  await page.getByPlaceholder('Type a note...').fill('Birthday candle');
  await page.getByRole('dialog', { name: 'Note for Latte' }).getByRole('button', { name: 'Save' }).click();
  await page.getByRole('button', { name: 'Hold' }).click();
  const ask = page.getByRole('dialog', { name: 'Hold order' });
  // The time is the name when none is given.
  await expect(ask.getByLabel('Name (optional)')).toHaveAttribute('placeholder', /^Cart \d/);
  await ask.getByLabel('Name (optional)').fill('Ana at the window');
  await ask.getByLabel('Name (optional)').press('Enter');
  await expect(page.getByText('Order held')).toBeVisible();

  await page.locator('.quick-sidebar').getByRole('link', { name: 'Held' }).click();
  const local = page.getByRole('region', { name: 'Local' });
  const row = local.getByRole('listitem').filter({ hasText: 'Ana at the window' });
  await expect(row).toBeVisible();
  await shoot(page, 'held-orders');
  await row.getByRole('button', { name: 'Discard' }).click();
  const discard = page.getByRole('alertdialog', { name: 'Discard Ana at the window?' });
  await shoot(page, 'held-orders-discard');
  await discard.getByRole('button', { name: 'Cancel' }).click();
  await expect(discard).toBeHidden();
  await expect(row).toBeVisible();

  await page.reload();
  await row.getByRole('button', { name: 'Release' }).click();
  await expect(page).toHaveURL(`${BASE}/`);
  await expect(page.getByText('Released Ana at the window')).toBeVisible();
  await expect(cartLine(page, 'Latte').getByRole('button', { name: 'Note: Birthday candle' })).toBeVisible();
  await expect(cartLine(page, 'Espresso').locator('.cart-line-qty')).toHaveText('1');
  const cart = await storedState<{ items: { name: string; notes?: string }[] }>(page, 'pos-active-cart');
  expect(cart!.items.map((l) => [l.name, l.notes ?? ''])).toEqual([['Espresso', ''], ['Latte', 'Birthday candle']]);
  expect(await storedState(page, 'pos-held-orders')).toEqual({ orders: [] });
});
