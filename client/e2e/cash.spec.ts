import { mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test, type Page } from '@playwright/test';
import { BASE, seedWorkingTerminal, shoot as shootBoth, signInToken, staffSession, storedState, tile } from './helpers';

const SHOTS = resolve(dirname(fileURLToPath(import.meta.url)), '../../build/artifacts/screenshots');

async function shoot(page: Page, name: string) {
  mkdirSync(SHOTS, { recursive: true });
  for (const [w, h] of [[1920, 1080], [1024, 768]] as const) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: `${SHOTS}/${name}-${w}x${h}.png` });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

test('float, drop, paid-out, close session and day summary', async ({ page, context, request }) => {
  const token = await signInToken(request);
  const auth = { Authorization: `Bearer ${token}` };
  const session = await staffSession(request, token);
  const roster = (await (await request.get(`${BASE}/pos/access/location-roster?location_id=1`, { headers: auth })).json()) as
    | { roster: { user_id: number; name: string }[] }
    | { user_id: number; name: string }[];
  const manager = (Array.isArray(roster) ? roster : roster.roster).find((p) => p.name === 'Maria Manager')!;
  await seedWorkingTerminal(page, context, request, {
    profile: 'retail',
    staffSession: session,
    employee: { id: String(manager.user_id), posUserId: String(manager.user_id), locationId: 1, name: 'Maria Manager', role: 'manager', capabilities: {} },
  });
  const before = (await (await request.get(`${BASE}/pos/day-summary`, { headers: auth })).json()) as Record<string, number>;

  await page.goto(`${BASE}/cash-drop`);
  await expect(page.getByRole('heading', { name: 'Cash Drop / Paid Out' })).toBeVisible();
  await page.getByRole('button', { name: 'float' }).click();
  await expect(page.getByPlaceholder('Reason')).toBeHidden();
  await page.getByPlaceholder('Amount').fill('200');
  await page.getByRole('button', { name: 'Record' }).click();
  await expect(page.getByText(/Opening float set to \$200\.00/)).toBeVisible();

  // A cash sale of 2.70 through the payment screen counts in the drawer.
  await page.goto(`${BASE}/`);
  await tile(page, 'Espresso').click();
  await page.getByRole('button', { name: /^Charge / }).click();
  await page.getByRole('button', { name: 'Cash' }).click();
  await page.getByLabel('Amount received').fill('10');
  await page.getByRole('button', { name: 'Confirm Payment · $2.70' }).click();
  await expect(page).toHaveURL(`${BASE}/receipt`);

  await page.goto(`${BASE}/cash-drop`);
  await page.getByRole('button', { name: 'drop', exact: true }).click();
  await page.getByPlaceholder('Amount').fill('100');
  await page.getByPlaceholder('Reason').fill('to the safe');
  await page.getByRole('button', { name: 'Record' }).click();
  await expect(page.getByText('Cash drop recorded', { exact: true })).toBeVisible();
  await page.getByRole('button', { name: 'paid out' }).click();
  await page.getByPlaceholder('Amount').fill('7.20');
  await page.getByPlaceholder('Reason').fill('milk');
  await page.getByRole('button', { name: 'Record' }).click();
  await expect(page.getByText('Paid out', { exact: true })).toBeVisible();
  // 200 + 2.70 − 100 − 7.20
  await expect(page.getByLabel('Expected cash')).toHaveText('$95.50');
  await shoot(page, 'cash-drop');

  await page.goto(`${BASE}/close-session`);
  await expect(page.getByLabel('Expected cash in drawer')).toHaveText('$95.50');
  await page.getByPlaceholder('0.00').fill('90');
  await expect(page.getByText('Variance: -$5.50')).toBeVisible();
  await expect(page.locator('.variance')).toHaveClass(/short/);
  await shoot(page, 'close-session');
  await page.getByRole('button', { name: 'Close Session' }).click();
  await expect(page).toHaveURL(`${BASE}/day-summary`);
  await expect(page.getByText('Session closed', { exact: true })).toBeVisible();

  const sessions = (await (await request.get(`${BASE}/pos/sessions`, { headers: auth })).json()) as { sessions: Record<string, unknown>[] };
  const closed = sessions.sessions.find((s) => s.status === 'closed' && s.terminal_id === 1)!;
  expect(closed).toMatchObject({ opening_float: 200, closing_float: 90, expected_cash: 95.5, variance: -5.5 });

  const after = (await (await request.get(`${BASE}/pos/day-summary`, { headers: auth })).json()) as Record<string, number>;
  expect(after.cash_drops! - (before.cash_drops ?? 0)).toBeCloseTo(100, 6);
  expect(after.order_count! - (before.order_count ?? 0)).toBe(1);
  expect(after.cash_sales! - (before.cash_sales ?? 0)).toBeCloseTo(2.7, 6);
  await expect(page.getByLabel('Orders')).toHaveText(String(after.order_count));
  await expect(page.getByLabel('Cash drops')).toHaveText(`$${after.cash_drops!.toFixed(2)}`);
  await shoot(page, 'day-summary');
});

test('the first cash sale on a till with no open register asks for the float, all by touch', async ({ page, context, request }) => {
  const token = await signInToken(request);
  const auth = { Authorization: `Bearer ${token}` };
  const session = await staffSession(request, token);
  const roster = (await (await request.get(`${BASE}/pos/access/location-roster?location_id=1`, { headers: auth })).json()) as { roster: { user_id: number; name: string }[] };
  const manager = roster.roster.find((p) => p.name === 'Maria Manager')!;
  await seedWorkingTerminal(page, context, request, {
    profile: 'retail',
    staffSession: session,
    registerOpen: false,
    employee: { id: String(manager.user_id), posUserId: String(manager.user_id), locationId: 1, name: 'Maria Manager', role: 'manager', capabilities: {} },
  });
  // The register is reached from the sidebar, and says it is not open.
  await page.goto(`${BASE}/`);
  await page.locator('.quick-sidebar').getByRole('link', { name: 'Register' }).click();
  await expect(page).toHaveURL(`${BASE}/cash-drop`);
  await expect(page.getByRole('status').filter({ hasText: 'Register not open' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'float' })).toHaveAttribute('aria-pressed', 'true');
  await shootBoth(page, 'register-not-open');

  await page.locator('.quick-sidebar').getByRole('link', { name: 'Terminal' }).click();
  await tile(page, 'Espresso').click();
  await page.getByRole('button', { name: /^Charge / }).click();
  await page.getByRole('button', { name: 'Cash' }).click();
  const quick = page.getByRole('group', { name: 'Quick amounts' });
  await expect(quick.getByRole('button')).toHaveText(['Exact $2.70', '$3.00', '$5.00', '$10.00', '$20.00']);
  await quick.getByRole('button', { name: '$5.00' }).click();
  await expect(page.getByLabel('Amount received')).toHaveValue('5');
  await expect(page.getByText('Change: $2.30')).toBeVisible();
  // Keys after a quick amount: delete it, then 1 0 makes 10.
  const keys = page.getByRole('group', { name: 'Cash keypad' });
  await keys.getByRole('button', { name: 'Delete' }).click();
  for (const key of '10') await keys.getByRole('button', { name: key, exact: true }).click();
  await expect(page.getByLabel('Amount received')).toHaveValue('10');
  await shootBoth(page, 'payment-cash-keypad');

  await page.getByRole('button', { name: 'Confirm Payment · $2.70' }).click();
  const prompt = page.getByRole('dialog', { name: 'Open the register' });
  await expect(prompt).toBeVisible();
  await expect(page).toHaveURL(`${BASE}/payment`);
  for (const key of '150') await prompt.getByRole('group', { name: 'Float keypad' }).getByRole('button', { name: key, exact: true }).click();
  await shootBoth(page, 'payment-float-prompt');
  await prompt.getByRole('button', { name: 'Open register' }).click();
  await expect(page).toHaveURL(`${BASE}/receipt`);

  const drawer = await storedState<{ opened: boolean; openingFloat: number; movements: { type: string; amount: number }[] }>(page, 'pos-cash-drawer');
  expect(drawer).toMatchObject({ opened: true, openingFloat: 150, movements: [{ type: 'sale', amount: 2.7 }] });
  const sessions = (await (await request.get(`${BASE}/pos/sessions`, { headers: auth })).json()) as { sessions: Record<string, unknown>[] };
  expect(sessions.sessions.find((s) => s.status === 'open' && s.terminal_id === 1)).toMatchObject({ opening_float: 150 });

  // Drops and the close from the register screen, the count by touch.
  await page.locator('.quick-sidebar').getByRole('link', { name: 'Register' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Register open' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'drop', exact: true })).toHaveAttribute('aria-pressed', 'true');
  for (const key of '50') await page.getByRole('group', { name: 'Amount keypad' }).getByRole('button', { name: key, exact: true }).click();
  await page.getByPlaceholder('Reason').fill('to the safe');
  await page.getByRole('button', { name: 'Record' }).click();
  await expect(page.getByText('Cash drop recorded', { exact: true })).toBeVisible();
  await expect(page.getByLabel('Expected cash')).toHaveText('$102.70');
  await shootBoth(page, 'register-drops');
  await page.getByRole('button', { name: 'Close Session' }).click();
  await expect(page).toHaveURL(`${BASE}/close-session`);
  await expect(page.getByRole('group', { name: 'Quick amounts' })).toHaveCount(0);
  const count = page.getByRole('group', { name: 'Count keypad' });
  for (const key of '102.70') await count.getByRole('button', { name: key, exact: true }).click();
  await expect(page.getByPlaceholder('0.00')).toHaveValue('102.70');
  await expect(page.getByText('Variance: $0.00')).toBeVisible();
  await shootBoth(page, 'register-close');
  await page.getByRole('button', { name: 'Close Session' }).click();
  await expect(page).toHaveURL(`${BASE}/day-summary`);
  await expect(page.getByText('Session closed', { exact: true })).toBeVisible();
  await expect(page.getByLabel('Gross sales')).toBeVisible();
  await shootBoth(page, 'day-summary-actions');
});
