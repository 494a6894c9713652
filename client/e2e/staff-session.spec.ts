import { expect, test, type Page } from '@playwright/test';
import { BASE, managerHeaders, seedWorkingTerminal, shoot, signInToken, staffSession, storedState } from './helpers';

const HASHED = { timeout: 15000 };
const member = (page: Page) => page.getByRole('button', { name: /Pat Probe/ });
const editor = (page: Page) => page.getByRole('dialog', { name: 'Pat Probe' });

async function saveRoleOf(page: Page, role: string) {
  await member(page).click();
  await editor(page).getByLabel('Role').selectOption(role);
  await editor(page).getByRole('button', { name: 'Save' }).click();
}

test('the service decides by the staff session sent: a cashier is refused a staff edit, a manager is not', async ({ page, context, request }) => {
  test.setTimeout(60000);
  const token = await signInToken(request);
  const added = await request.post(`${BASE}/pos/users`, { headers: await managerHeaders(request, token), data: { location_id: 1, name: 'Pat Probe', role: 'cashier' } });
  expect(added.ok()).toBe(true);

  // The till believes a manager is signed in, but the session it holds is the cashier's.
  const cashier = await staffSession(request, token, 'Carlos Cashier', '2222');
  const maria = { id: '1', posUserId: '1', locationId: 1, name: 'Maria Manager', role: 'manager', capabilities: {} };
  await seedWorkingTerminal(page, context, request, { employee: maria, staffSession: cashier });
  await page.goto(`${BASE}/staff`);
  const update = page.waitForRequest((r) => r.url() === `${BASE}/pos/users/update`);
  await saveRoleOf(page, 'server');
  expect((await update).headers()['x-staff-session']).toBe(cashier);
  await expect(page.getByText('A manager must sign in at the till to do this.')).toBeVisible();
  await editor(page).getByRole('button', { name: 'Cancel' }).click();
  await expect(member(page)).toContainText('cashier');

  // The real manager signs in with their PIN; the session that check opened carries the edit.
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('list', { name: 'Staff' }).getByRole('button', { name: /Maria Manager/ }).click();
  for (const digit of '1111') await page.keyboard.press(digit);
  await expect(page.getByRole('button', { name: 'Sign out' })).toBeVisible(HASHED);
  await page.goto(`${BASE}/staff`);
  await saveRoleOf(page, 'server');
  await expect(page.getByText('Staff member updated')).toBeVisible();
  await expect(member(page)).toContainText('server');
});

test('a staff session the service has ended shows its message and returns to the PIN screen', async ({ page, context, request }) => {
  const maria = { id: '1', posUserId: '1', locationId: 1, name: 'Maria Manager', role: 'manager', capabilities: {} };
  await seedWorkingTerminal(page, context, request, { employee: maria, staffSession: 'ended-long-ago' });
  await page.goto(`${BASE}/staff`);
  await page.getByRole('button', { name: /Carlos Cashier/ }).click();
  await page.getByRole('dialog', { name: 'Carlos Cashier' }).getByRole('button', { name: 'Save' }).click();
  await expect(page.getByText('Your staff session has ended. Sign in again with your PIN.')).toBeVisible();
  await expect(page.getByRole('heading', { name: "Who's working?" })).toBeVisible();
});

test("a cashier voids with the manager's PIN on the spot and stays signed in", async ({ page, context, request }) => {
  test.setTimeout(60000);
  const token = await signInToken(request);
  const cashier = await staffSession(request, token, 'Carlos Cashier', '2222');
  const auth = { Authorization: `Bearer ${token}`, 'X-Staff-Session': cashier };
  const made = await request.post(`${BASE}/pos/orders`, { headers: auth, data: { location_id: 1, items: [{ menu_item_id: 1, name: 'Water', quantity: 1 }] } });
  expect(made.ok()).toBe(true);
  const { id, order_number: number } = (await made.json()) as { id: number; order_number: string };
  const roster = (await (await request.get(`${BASE}/pos/access/location-roster?location_id=1`, { headers: auth })).json()) as { roster: { user_id: number; name: string }[] };
  const userId = String(roster.roster.find((p) => p.name === 'Carlos Cashier')!.user_id);
  // What the PIN screen keeps for Carlos: a cashier, who may not void.
  const carlos = { id: userId, posUserId: userId, locationId: 1, name: 'Carlos Cashier', role: 'cashier', capabilities: { canVoid: false } };
  await seedWorkingTerminal(page, context, request, { employee: carlos, staffSession: cashier });

  await page.goto(`${BASE}/orders`);
  const row = page.locator('.order-rows li').filter({ hasText: `#${number ?? id}` });
  await row.getByRole('button', { name: 'Void', exact: true }).click();
  const approval = page.getByRole('dialog', { name: 'Manager approval' });
  await expect(approval.getByRole('heading', { name: `Void order #${number ?? id}` })).toBeVisible();
  await expect(approval.getByRole('combobox')).toHaveValue(/\d+/);
  await expect(approval.getByRole('option', { name: 'Maria Manager' })).toHaveCount(1);
  await shoot(page, 'manager-approval');
  // A wrong PIN is refused and cleared; the right one, by touch, voids the order.
  for (const digit of '9999') await approval.getByRole('group', { name: 'PIN keypad' }).getByRole('button', { name: digit, exact: true }).click();
  await expect(approval.getByRole('alert')).toHaveText('Incorrect PIN');
  const voided = page.waitForRequest((r) => r.url().endsWith(`/pos/orders/${id}/void`));
  for (const digit of '1111') await approval.getByRole('group', { name: 'PIN keypad' }).getByRole('button', { name: digit, exact: true }).click();
  expect((await voided).headers()['x-staff-session']).not.toBe(cashier);
  await expect(approval).toBeHidden();
  await expect(page.getByText(`Order #${number ?? id} voided (approved by Maria Manager)`)).toBeVisible();
  await expect(row).toContainText(/voided/i);
  const order = (await (await request.get(`${BASE}/pos/orders/${id}`, { headers: auth })).json()) as { status: string };
  expect(order.status).toBe('voided');

  // Back with the cashier: the same employee at the till, whose own session the next call carries.
  expect(await storedState(page, 'employee-session')).toMatchObject({ employee: { name: 'Carlos Cashier' }, isActive: true, staffSession: cashier });
  const next = page.waitForRequest((r) => r.url().includes('/pos/orders?'));
  await page.reload();
  expect((await next).headers()['x-staff-session']).toBe(cashier);
  await expect(page.getByRole('button', { name: 'Sign out' })).toBeVisible();
});
