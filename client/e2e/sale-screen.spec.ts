import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import { BASE, managerHeaders, seedWorkingTerminal, signInToken, storedState, tile } from './helpers';

interface StoredCart {
  items: { lineId: string; quantity: number; notes?: string }[];
  tableNumber: string | null;
  branchId: number | null;
  employeeId: number | null;
}

const tileNames = (page: Page) => page.locator('.product-tile .product-name');
// The grid keeps the service's order, which is not this test's concern.
const shownNames = (page: Page) => expect.poll(async () => (await tileNames(page).allTextContents()).sort());
const cartLine = (page: Page, name: string) => page.locator('.cart-line', { has: page.locator('.cart-line-name', { hasText: new RegExp(`^${name}$`) }) });
const search = (page: Page) => page.locator('.product-pane input[type="search"]');
const figures = (page: Page) => page.locator('.cart-figures > div');

async function setServiceFeatures(request: APIRequestContext, features: Record<string, boolean>) {
  const token = await signInToken(request);
  const res = await request.put(`${BASE}/pos/settings`, { headers: await managerHeaders(request, token), data: { features } });
  expect(res.ok()).toBe(true);
}

test.describe('sale screen', () => {
  test('rings up, adjusts, notes, clears and charges', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'retail' });
    await page.goto(`${BASE}/`);
    await expect(page.getByText('No items added yet')).toBeVisible();
    await expect(page.getByText('Tap a product to add it')).toBeVisible();

    for (let i = 0; i < 3; i++) await tile(page, 'Espresso').click();
    await tile(page, 'Latte').click();
    await expect(page.locator('.cart-line')).toHaveCount(2);
    await expect(cartLine(page, 'Espresso').locator('.cart-line-qty')).toHaveText('3');
    await expect(cartLine(page, 'Espresso').locator('.cart-line-amount')).toHaveText('$7.50');
    await expect(figures(page)).toHaveText(['Subtotal$11.50', 'Tax (8%)$0.92', 'Total$12.42']);
    await expect(page.getByRole('button', { name: 'Charge $12.42' })).toBeVisible();

    const espresso = cartLine(page, 'Espresso');
    await espresso.getByRole('button', { name: 'Decrease Espresso' }).click();
    await expect(espresso.locator('.cart-line-qty')).toHaveText('2');
    await espresso.getByRole('button', { name: 'Increase Espresso' }).click();
    await expect(espresso.locator('.cart-line-qty')).toHaveText('3');
    await cartLine(page, 'Latte').getByRole('button', { name: 'Remove Latte' }).click();
    await expect(page.locator('.cart-line')).toHaveCount(1);

    // A note added, edited, then cleared by saving an empty text.
    const note = (text: string) => async () => {
      await espresso.locator('.note-link').click();
      const dialog = page.getByRole('dialog', { name: 'Note for Espresso' });
      await expect(dialog.getByPlaceholder('Type a note...')).toBeVisible();
      await dialog.getByPlaceholder('Type a note...').fill(text);
      await dialog.getByRole('button', { name: 'Save' }).click();
      await expect(dialog).toBeHidden();
    };
    await expect(espresso.locator('.note-link')).toHaveText('+ Add note');
    await note('oat milk')();
    await expect(espresso.locator('.note-link')).toHaveText('Note: oat milk');
    await espresso.locator('.note-link').click();
    await expect(page.getByPlaceholder('Type a note...')).toHaveValue('oat milk');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await note('oat milk, extra hot')();
    await expect(espresso.locator('.note-link')).toHaveText('Note: oat milk, extra hot');
    await note('')();
    await expect(espresso.locator('.note-link')).toHaveText('+ Add note');

    // One tap more than the line holds removes it.
    for (let i = 0; i < 3; i++) await espresso.getByRole('button', { name: 'Decrease Espresso' }).click();
    await expect(page.getByText('No items added yet')).toBeVisible();

    await tile(page, 'Americano').click();
    await page.getByRole('button', { name: 'Clear' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Clear order?' });
    await expect(confirm).toContainText('All items will be removed from the current order.');
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await expect(page.locator('.cart-line')).toHaveCount(1);
    await page.getByRole('button', { name: 'Clear' }).click();
    await confirm.getByRole('button', { name: 'Clear' }).click();
    await expect(page.getByText('No items added yet')).toBeVisible();
    const cleared = await storedState<StoredCart>(page, 'pos-active-cart');
    expect(cleared).toMatchObject({ items: [], branchId: 1, employeeId: 2 });

    await tile(page, 'Americano').click();
    await page.getByRole('button', { name: 'Split Pay' }).click();
    await expect(page).toHaveURL(`${BASE}/split-bill/current`);
    await page.goto(`${BASE}/`);
    await page.getByRole('button', { name: /^Charge / }).click();
    await expect(page).toHaveURL(`${BASE}/payment`);
  });

  test('search, categories, unavailable tiles and retail wording', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'retail' });
    await page.goto(`${BASE}/`);
    await expect(search(page)).toHaveAttribute('placeholder', 'Search products...');
    await expect(page.getByRole('group', { name: 'Categories' }).getByRole('button')).toHaveText([
      'All', 'Bakery', 'Breakfast', 'Coffee', 'Desserts', 'Drinks', 'Salads', 'Sandwiches', 'Tea',
    ]);
    await page.getByRole('button', { name: 'Tea', exact: true }).click();
    await shownNames(page).toEqual(['Chai Latte', 'English Breakfast Tea', 'Green Tea', 'Peppermint Tea']);
    await search(page).fill('  LATTE ');
    await expect(tileNames(page)).toHaveText(['Chai Latte']);
    await page.getByRole('button', { name: 'All', exact: true }).click();
    await shownNames(page).toEqual(['Chai Latte', 'Iced Latte', 'Latte']);
    await search(page).fill('des-ch');
    await expect(tileNames(page)).toHaveText(['Cheesecake Slice']);
    await search(page).fill('no such thing');
    await expect(page.getByText('No products found')).toBeVisible();
    await expect(tileNames(page)).toHaveCount(0);

    await search(page).fill('');
    await page.getByRole('button', { name: 'Desserts', exact: true }).click();
    const cake = tile(page, 'Carrot Cake');
    await expect(cake).toBeDisabled();
    await expect(cake).toContainText('Unavailable');
    await cake.click({ force: true });
    await tile(page, 'Cheesecake Slice').click();
    await expect(page.locator('.cart-line-name')).toHaveText(['Cheesecake Slice']);
  });

  test('product pictures come from the service, the initial stands in for a missing one', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'restaurant' });
    await page.goto(`${BASE}/`);
    const picture = tile(page, 'Espresso').locator('img');
    await expect(picture).toHaveAttribute('src', new RegExp(`^${BASE.replace(/[.]/g, '\\.')}/upload\\?id=[0-9a-f-]{36}$`));
    await expect.poll(() => picture.evaluate((i: HTMLImageElement) => i.complete && i.naturalWidth)).toBeGreaterThan(0);
    await expect(tile(page, 'Flat White').locator('img')).toHaveCount(0);
    await expect(tile(page, 'Flat White').locator('.product-initial')).toHaveText('F');
  });

  test('restaurant wording and the table parameter with tables on and off', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'restaurant' });
    await page.goto(`${BASE}/?table=12`);
    await expect(page.locator('.cart-table')).toHaveText('Table 12');
    await expect(search(page)).toHaveAttribute('placeholder', 'Search items...');
    await search(page).fill('no such thing');
    await expect(page.getByText('No items found')).toBeVisible();
    expect((await storedState<StoredCart>(page, 'pos-active-cart'))?.tableNumber).toBe('12');

    await seedWorkingTerminal(page, context, request, { profile: 'retail' });
    await page.goto(`${BASE}/?table=12`);
    await expect(search(page)).toHaveAttribute('placeholder', 'Search products...');
    await expect(page.getByText('Current Order')).toBeVisible();
    await expect(page.locator('.cart-table')).toHaveCount(0);
    expect((await storedState<StoredCart>(page, 'pos-active-cart'))?.tableNumber).toBeNull();
  });

  test('stock badges follow the inventory feature', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'retail' });
    try {
      await page.goto(`${BASE}/`);
      await expect(tile(page, 'Cold Brew').locator('.stock-badge')).toHaveText('24 in stock');
      await expect(tile(page, 'Espresso').locator('.stock-badge')).toHaveCount(0);
      await setServiceFeatures(request, { inventory: false });
      await page.reload();
      await expect(tile(page, 'Cold Brew')).toBeVisible();
      await expect(page.locator('.stock-badge')).toHaveCount(0);
      // The sidebar shows the switch has arrived from the service.
      await expect(page.getByRole('navigation', { name: 'Quick access' }).getByRole('link', { name: 'Inventory' })).toHaveCount(0);
    } finally {
      await setServiceFeatures(request, { inventory: true });
    }
  });

  test('the cart survives a reload; the table only with its parameter', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'restaurant' });
    await page.goto(`${BASE}/?table=5`);
    await tile(page, 'Espresso').click();
    await tile(page, 'Espresso').click();
    await tile(page, 'Americano').click();
    await cartLine(page, 'Americano').locator('.note-link').click();
    await page.getByPlaceholder('Type a note...').fill('no sugar');
    await page.getByRole('button', { name: 'Save' }).click();

    await page.reload();
    await expect(page.locator('.cart-table')).toHaveText('Table 5');
    await expect(page.locator('.cart-line-name')).toHaveText(['Espresso', 'Americano']);
    await expect(page.locator('.cart-line-qty')).toHaveText(['2', '1']);
    await expect(cartLine(page, 'Americano').locator('.note-link')).toHaveText('Note: no sugar');

    await page.goto(`${BASE}/`);
    await expect(page.locator('.cart-line-name')).toHaveText(['Espresso', 'Americano']);
    await expect(page.locator('.cart-table')).toHaveCount(0);
  });
});
