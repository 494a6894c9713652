import { execFileSync } from 'node:child_process';
import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import { BASE, managerHeaders, storedState } from './helpers';

const heading = (page: Page, name: string) => page.getByRole('heading', { name });
const roster = (page: Page) => heading(page, "Who's working?");
const card = (page: Page, name: string) => page.getByRole('list', { name: 'Staff' }).getByRole('button', { name: new RegExp(name) });
const boxes = (page: Page) => page.getByTestId('pin-boxes');
const working = (page: Page) => page.getByRole('button', { name: 'Sign out' });

async function login(request: APIRequestContext, email: string, password: string): Promise<string> {
  const res = await request.post(`${BASE}/auth/login`, { data: { email, password } });
  expect(res.ok()).toBe(true);
  return ((await res.json()) as { token: string }).token;
}

// PIN checks hash on the service and wrong ones are answered slowly on purpose: wait longer for them on a busy machine.
const HASHED = { timeout: 15000 };

async function typePin(page: Page, pin: string) {
  for (const digit of pin) await page.keyboard.press(digit);
}

test.describe('sign-in, terminal registration and staff PINs', () => {
  test('from an empty profile to a working terminal, then the manager and the cashier', async ({ page, context, request }) => {
    test.setTimeout(90000);
    const owner = await login(request, process.env.E2E_EMAIL!, process.env.E2E_PASSWORD!);

    // Server choice, then the service's sign-in page.
    await page.goto(`${BASE}/`);
    await page.getByRole('radio', { name: /Self-hosted server/ }).click();
    await page.getByLabel('Server address').fill(BASE);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.waitForURL(`${BASE}/signin?redirect=pos`);
    // Sign in on the service's page; it hands the token back as the cookie and returns to the terminal.
    await page.getByLabel('Email').fill(process.env.E2E_EMAIL!);
    await page.getByLabel('Password').fill(process.env.E2E_PASSWORD!);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.waitForURL(`${BASE}/`);
    expect((await context.cookies(BASE)).some((c) => c.name === 'token' && c.value.split('.').length === 3)).toBe(true);

    // The only location is chosen at once; register this workstation as a new terminal.
    await expect(page.getByText('Select terminal at Main Street')).toBeVisible();
    await expect(page.getByRole('button', { name: /Register 1\s*pos terminal/ })).toBeVisible();
    await page.getByPlaceholder('Terminal name (e.g. Register 1)').fill('Till 2');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await expect(roster(page)).toBeVisible(HASHED);
    const context1 = await storedState<{ locationId: number; terminalId: number }>(page, 'pos-terminal-context');
    expect(context1?.locationId).toBe(1);
    expect(context1?.terminalId).toBeGreaterThan(1);
    // The binding and the sign-in survive a restart of the page.
    await page.reload();
    await expect(card(page, 'Maria Manager')).toBeVisible();

    // First-time PIN for the owner: a mismatch clears only the confirmation.
    await expect(card(page, 'Olivia Owner')).toContainText('Set up PIN');
    await card(page, 'Olivia Owner').click();
    await expect(heading(page, 'Create your PIN')).toBeVisible();
    await typePin(page, '4826');
    await expect(heading(page, 'Confirm your PIN')).toBeVisible();
    await typePin(page, '4827');
    await expect(page.getByText('PINs do not match')).toBeVisible();
    await expect(heading(page, 'Confirm your PIN')).toBeVisible();
    await expect(boxes(page)).toHaveText('');
    const heartbeat = page.waitForRequest((r) => r.url() === `${BASE}/pos/terminals/heartbeat`);
    await typePin(page, '4826');
    // The owner's first PIN carries the owner's rights, which no manager's PIN can vouch for: the owner's password does.
    const approval = page.getByRole('dialog', { name: 'Approval needed' });
    await expect(approval).toBeVisible(HASHED);
    await expect(approval.getByRole('combobox', { name: 'Manager' })).toHaveCount(0);
    await approval.getByLabel('Account password').fill(process.env.E2E_PASSWORD!);
    await approval.getByRole('button', { name: 'Approve' }).click();
    await expect(working(page)).toBeVisible(HASHED);
    expect((await heartbeat).postDataJSON()).toEqual({ terminal_id: context1!.terminalId });
    await working(page).click();
    await expect(roster(page)).toBeVisible();

    // A wrong PIN shakes and reddens the boxes; a fifth digit is ignored.
    await card(page, 'Carlos Cashier').click();
    // The shake lasts half a second: note it when it happens rather than poll for it.
    await page.evaluate(() => {
      const w = window as unknown as { shook?: boolean };
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="pin-boxes"].shake')) w.shook = true;
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
    });
    await typePin(page, '9999');
    await expect(page.getByRole('alert')).toHaveText('Incorrect PIN', HASHED);
    await expect(boxes(page)).toHaveClass(/error/);
    expect(await page.evaluate(() => (window as unknown as { shook?: boolean }).shook)).toBe(true);
    const verify = page.waitForRequest((r) => r.url() === `${BASE}/pos/users/verify-pin`);
    await typePin(page, '22225');
    expect((await verify).postDataJSON()).toEqual({ location_id: 1, user_id: expect.any(Number), pin: '2222' });
    await expect(working(page)).toBeVisible(HASHED);

    // The cashier: the staff screen needs a manager, every manager action is locked; void and
    // reopen still lead on to the orders, where a manager's PIN approves the one action.
    await page.goto(`${BASE}/override`);
    await expect(page.getByText('Actions available to Cashier. Locked actions require a manager to sign in.')).toBeVisible();
    await expect(page.getByLabel('Locked')).toHaveCount(4);
    for (const label of ['Process refund', 'Apply discount']) await expect(page.getByRole('button', { name: new RegExp(label) })).toBeDisabled();
    for (const label of ['Void order', 'Reopen paid order']) await expect(page.getByRole('button', { name: new RegExp(label) })).toContainText('Manager PIN');
    await page.goto(`${BASE}/staff`);
    await expect(page.getByText('Manager approval needed')).toBeVisible();
    await page.getByRole('button', { name: 'Switch operator' }).click();
    await expect(roster(page)).toBeVisible();
    await expect(page).toHaveURL(`${BASE}/`);

    // The manager.
    await card(page, 'Maria Manager').click();
    await typePin(page, '1111');
    await expect(working(page)).toBeVisible(HASHED);
    await page.goto(`${BASE}/override`);
    for (const label of ['Void order', 'Process refund', 'Apply discount', 'Reopen paid order'])
      await expect(page.getByRole('button', { name: new RegExp(label) })).toBeEnabled();

    // A member of staff to edit, so the demo staff stay as they are for other tests.
    const added = await request.post(`${BASE}/pos/users`, {
      headers: await managerHeaders(request, owner),
      data: { location_id: 1, name: 'Tara Temp', role: 'cashier' },
    });
    expect(added.ok()).toBe(true);
    await page.goto(`${BASE}/staff`);
    await expect(page.getByText('Manage PINs and permissions for this location')).toBeVisible();
    await page.getByRole('button', { name: /Tara Temp/ }).click();
    const editor = page.getByRole('dialog', { name: 'Tara Temp' });
    await editor.getByLabel('Role').selectOption('server');
    await editor.getByRole('switch', { name: 'Void orders' }).click();
    await expect(editor.getByRole('switch', { name: 'Void orders' })).toHaveText('On');
    let update = page.waitForRequest((r) => r.url() === `${BASE}/pos/users/update`);
    await editor.getByRole('button', { name: 'Save' }).click();
    const plain = (await update).postDataJSON() as Record<string, unknown>;
    expect(plain).toMatchObject({ name: 'Tara Temp', role: 'server', can_void: true, is_active: true });
    expect(plain).not.toHaveProperty('pin');
    await expect(page.getByText('Staff member updated')).toBeVisible();
    await expect(page.getByRole('button', { name: /Tara Temp/ })).toContainText('server');

    await page.getByRole('button', { name: /Tara Temp/ }).click();
    await expect(editor.getByRole('switch', { name: 'Void orders' })).toHaveText('On');
    await editor.getByPlaceholder('Leave blank to keep current').fill('5678');
    update = page.waitForRequest((r) => r.url() === `${BASE}/pos/users/update`);
    await editor.getByRole('button', { name: 'Save' }).click();
    expect((await update).postDataJSON()).toMatchObject({ pin: '5678' });
    await expect(page.getByText('Saved — PIN reset')).toBeVisible();

    await page.getByRole('button', { name: /Tara Temp/ }).click();
    await editor.getByRole('button', { name: 'Deactivate' }).click();
    await expect(page.getByText('Tara Temp deactivated')).toBeVisible();
    await expect(page.getByRole('button', { name: /Tara Temp/ })).toContainText('(inactive)');

    // Idle sign-out after the default ten minutes, on the browser's clock.
    await page.clock.install();
    await page.goto(`${BASE}/orders`);
    await expect(working(page)).toBeVisible(HASHED);
    await page.clock.runFor(9 * 60000);
    await expect(working(page)).toBeVisible(HASHED);
    await page.clock.runFor(61000);
    await expect(roster(page)).toBeVisible();
    expect(await storedState(page, 'employee-session')).toEqual({ employee: null, isActive: false });
  });

  test('a member who is neither owner nor admin never sees "Add location"', async ({ page, context, request }) => {
    const email = `member-${Date.now()}@demo.halvo.test`;
    execFileSync(process.env.E2E_SERVER_BIN!, ['create-account', '--data-dir', process.env.E2E_DATA_DIR!, '--email', email, '--name', 'Mo Member', '--role', 'member', '--business-id', '1', '--hash-cost', 'minimal'], { input: 'member-pass\n' });
    const token = await login(request, email, 'member-pass');
    await context.addCookies([{ name: 'token', value: token, url: BASE }]);
    await page.goto(`${BASE}/version.json`);
    await page.evaluate((base) => {
      localStorage.setItem('pos-server-config', JSON.stringify({ state: { mode: 'self_host', customApiUrl: `${base}/`, authUrl: `${base}/signin`, uploadUrl: null, configured: true }, version: 0 }));
    }, BASE);
    await page.goto(`${BASE}/`);
    await expect(page.getByText('No locations assigned yet')).toBeVisible();
    await expect(page.getByText('Ask your business owner to assign you to a location.')).toBeVisible();
    await expect.poll(() => storedState(page, 'user-store')).toMatchObject({ role: 'member' });
    await expect(page.getByRole('button', { name: 'Add location' })).toHaveCount(0);
  });
});
