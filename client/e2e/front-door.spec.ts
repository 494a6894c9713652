import { expect, test, type Page } from '@playwright/test';
import { BASE, seedWorkingTerminal, storedState } from './helpers';

// Nothing listens on loopback's discard port: a refused connection, as from a stopped server.
const REFUSING = 'http://127.0.0.1:9';
const choice = (page: Page) => page.getByRole('heading', { name: 'Where is your Halvo server?' });
const selfHost = (page: Page) => page.getByRole('radio', { name: /Self-hosted server/ });
const field = (page: Page) => page.getByLabel('Server address');
const cont = (page: Page) => page.getByRole('button', { name: 'Continue' });

async function freshPage(page: Page) {
  await page.goto(`${BASE}/version.json`);
  await page.evaluate(() => localStorage.clear());
  await page.goto(`${BASE}/`);
}

test.describe('the front door', () => {
  test('served by a service: that service is chosen and filled in, and Continue goes to its sign-in page', async ({ page }) => {
    await freshPage(page);
    await expect(choice(page)).toBeVisible();
    await expect(selfHost(page)).toHaveAttribute('aria-checked', 'true');
    await expect(field(page)).toHaveValue(`${BASE}/`);
    await cont(page).click();
    await expect(page).toHaveURL(`${BASE}/signin?redirect=pos`);
  });

  test('an address without a scheme is taken as http', async ({ page }) => {
    await freshPage(page);
    await selfHost(page).click();
    await field(page).fill(BASE.replace(/^http:\/\//, ''));
    await cont(page).click();
    await expect(page).toHaveURL(`${BASE}/signin?redirect=pos`);
    await page.goto(`${BASE}/version.json`);
    expect(await storedState(page, 'pos-server-config')).toMatchObject({ mode: 'self_host', customApiUrl: `${BASE}/`, configured: true });
  });

  test('a server that does not answer says so, and is never stored', async ({ page }) => {
    await freshPage(page);
    await field(page).fill(REFUSING.replace(/^http:\/\//, ''));
    await cont(page).click();
    await expect(page.getByRole('alert')).toHaveText(/^Nothing answers at http:\/\/127\.0\.0\.1:9\//);
    // A reload comes back to the choice, suggesting the service again.
    await page.reload();
    await expect(choice(page)).toBeVisible();
    await expect(field(page)).toHaveValue(`${BASE}/`);
    expect((await storedState<{ configured: boolean }>(page, 'pos-server-config'))?.configured ?? false).toBe(false);
  });

  test('a stored server that stopped answering: no trip to its sign-in page, and the way back without clearing storage', async ({ page }) => {
    await page.goto(`${BASE}/version.json`);
    await page.evaluate((refusing) => {
      localStorage.clear();
      localStorage.setItem(
        'pos-server-config',
        JSON.stringify({ state: { mode: 'self_host', customApiUrl: `${refusing}/`, authUrl: `${refusing}/signin`, uploadUrl: null, configured: true }, version: 0 }),
      );
    }, REFUSING);
    for (let i = 0; i < 2; i++) {
      await page.goto(`${BASE}/`);
      await expect(page.getByRole('heading', { name: 'Your Halvo server cannot be reached' })).toBeVisible();
      expect(page.url()).toBe(`${BASE}/`);
    }
    await page.getByRole('button', { name: 'Try again' }).click();
    await expect(page.getByRole('button', { name: 'Try again' })).toBeEnabled();
    await page.getByRole('button', { name: 'Change server' }).click();
    await expect(choice(page)).toBeVisible();
    await expect(field(page)).toHaveValue(`${REFUSING}/`);
    await field(page).fill(BASE);
    await cont(page).click();
    await expect(page).toHaveURL(`${BASE}/signin?redirect=pos`);
  });

  test('sign out of the business account from the roster, back to the server choice', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request);
    await page.evaluate(() => localStorage.setItem('employee-session', JSON.stringify({ state: { employee: null, isActive: false }, version: 0 })));
    await page.goto(`${BASE}/`);
    await expect(page.getByRole('heading', { name: "Who's working?" })).toBeVisible();
    await expect(page.getByRole('navigation', { name: 'Account' })).toContainText('Demo');

    await page.getByRole('button', { name: 'Sign out' }).click();
    const dialog = page.getByRole('alertdialog');
    await expect(dialog).toContainText('Staff cannot sign in on this till until a business account signs in again.');
    await dialog.getByRole('button', { name: 'Sign out' }).click();

    await expect(choice(page)).toBeVisible();
    await expect(selfHost(page)).toHaveAttribute('aria-checked', 'true');
    await expect(field(page)).toHaveValue(`${BASE}/`);
    expect((await context.cookies(BASE)).find((c) => c.name === 'token')?.value ?? '').toBe('');
    expect(await storedState(page, 'pos-terminal-context')).toMatchObject({ locationId: null, terminalId: null });
    // A reload stays signed out, and Continue leads to the sign-in page.
    await page.reload();
    await expect(choice(page)).toBeVisible();
    await cont(page).click();
    await expect(page).toHaveURL(`${BASE}/signin?redirect=pos`);
  });
});
