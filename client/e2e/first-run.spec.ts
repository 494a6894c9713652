import { expect, test } from '@playwright/test';
import { BASE, storedState } from './helpers';

test.describe('first run against the self-host service', () => {
  for (const typed of [BASE, `${BASE}/`]) {
    test(`server choice with ${typed.endsWith('/') ? 'a' : 'no'} trailing slash, runtime-config, then sign-in`, async ({ page, context, request }) => {
      await page.goto(`${BASE}/`);
      await expect(page.getByRole('heading', { name: 'Where is your Halvo server?' })).toBeVisible();
      await page.getByRole('radio', { name: /Self-hosted server/ }).click();
      const field = page.getByLabel('Server address');

      await field.fill('ftp://127.0.0.1/');
      await page.getByRole('button', { name: 'Continue' }).click();
      await expect(page.getByRole('alert')).toHaveText('Enter a valid http:// or https:// address.');
      expect((await storedState<{ configured?: boolean }>(page, 'pos-server-config'))?.configured ?? false).toBe(false);

      await field.fill(typed);
      const runtimeConfig = page.waitForResponse((r) => r.url() === `${BASE}/runtime-config`);
      await page.getByRole('button', { name: 'Continue' }).click();
      expect((await runtimeConfig).status()).toBe(200);

      // No token yet: the gate sends the user to the chosen server's sign-in page.
      await expect(page).toHaveURL(`${BASE}/signin?redirect=pos`);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('pos-server-config') ?? 'null'));
      expect(stored).toEqual({
        state: { mode: 'self_host', customApiUrl: `${BASE}/`, authUrl: `${BASE}/signin`, uploadUrl: expect.stringMatching(/^http:\/\/127\.0\.0\.1/), configured: true },
        version: 0,
      });

      await expect(page.getByLabel('Email')).toBeVisible();
      // The service's sign-in form answers a browser's form post with 403 for now (its
      // no-referrer page makes Chromium send `Origin: null`), so the hand-over it does on
      // success, the token cookie and a redirect to /, is done here with its login API.
      const login = await request.post(`${BASE}/auth/login`, { data: { email: process.env.E2E_EMAIL, password: process.env.E2E_PASSWORD } });
      expect(login.ok()).toBe(true);
      await context.addCookies([{ name: 'token', value: ((await login.json()) as { token: string }).token, url: BASE }]);
      await page.goto(`${BASE}/`);
      expect((await context.cookies(BASE)).find((c) => c.name === 'token')?.value.split('.')).toHaveLength(3);
      // Signed in: the account loads and the gate moves on to binding the terminal.
      await expect(page.getByText('Select terminal at Main Street')).toBeVisible();
      await expect.poll(() => storedState(page, 'user-store')).toMatchObject({ isAuthenticated: true });
    });
  }

  test('deep links load the client', async ({ page }) => {
    for (const path of ['/orders', '/payment/12', '/products/quick']) {
      const res = await page.goto(`${BASE}${path}`);
      expect(res?.status()).toBe(200);
      await expect(page.getByRole('heading', { name: 'Where is your Halvo server?' })).toBeVisible();
    }
  });
});
