import { spawn, type ChildProcess } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import { BASE, freePort, seedWorkingTerminal, signInToken, storedState, tile } from './helpers';

const orderRow = (page: Page, number: number | string) =>
  page.locator('.order-row', { has: page.locator('strong', { hasText: new RegExp(`^#${number}$`) }) });

interface MadeOrder {
  id: number;
  number: number;
  total: number;
}

/** Rings up the given taps on the sale screen and completes the order; the service's answer is returned. */
async function ringUpAndComplete(page: Page, taps: string[]): Promise<MadeOrder> {
  await page.goto(`${BASE}/`);
  for (const name of taps) await tile(page, name).click();
  const created = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/pos/orders');
  await page.getByRole('button', { name: 'Complete Order' }).click();
  const answer = (await (await created).json()) as MadeOrder;
  await expect(page).toHaveURL(`${BASE}/orders`);
  return answer;
}

async function serviceOrder(request: APIRequestContext, token: string, id: number): Promise<{ status: string }> {
  const res = await request.get(`${BASE}/pos/orders/${id}`, { headers: { Authorization: `Bearer ${token}` } });
  expect(res.ok()).toBe(true);
  const body = (await res.json()) as { status?: string; order?: { status: string } };
  return body.order ?? (body as { status: string });
}

test('ring up, Complete Order, see it on the orders screen, void it as the manager, and reopen a paid one from the manager actions', async ({ page, context, request }) => {
  test.setTimeout(60000);
  const token = await signInToken(request);
  // The manager takes over the till with her PIN, as at a real till: her capabilities and staff session come from the service.
  await seedWorkingTerminal(page, context, request);
  await page.goto(`${BASE}/`);
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('list', { name: 'Staff' }).getByRole('button', { name: /Maria Manager/ }).click();
  for (const digit of '1111') await page.keyboard.press(digit);
  await expect(page.getByRole('button', { name: 'Sign out' })).toBeVisible({ timeout: 15000 });
  const session = (await storedState<{ staffSession?: string }>(page, 'employee-session'))?.staffSession;
  expect(session).toBeTruthy();

  const first = await ringUpAndComplete(page, ['Espresso', 'Espresso', 'Latte']);
  const row = orderRow(page, first.number);
  await expect(row).toContainText('Pending');
  await expect(row.locator('.order-lines')).toHaveText('2x Espresso, 1x Latte');

  const voided = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith(`/pos/orders/${first.id}/void`));
  await row.getByRole('button', { name: 'Void' }).click();
  await page.getByRole('alertdialog', { name: `Void order #${first.number}?` }).getByRole('button', { name: 'Void' }).click();
  expect((await voided).headers()['x-staff-session']).toBe(session);
  await expect(page.getByText(`Order #${first.number} voided`)).toBeVisible();
  await expect(row).toContainText('Voided');
  await expect(row.getByRole('button', { name: 'Void' })).toHaveCount(0);
  expect((await serviceOrder(request, token, first.id)).status).toBe('voided');

  // The payment screen is another journey: the second sale is charged on the service.
  const second = await ringUpAndComplete(page, ['Latte']);
  const paid = await request.post(`${BASE}/pos/orders/${second.id}/payment`, {
    headers: { Authorization: `Bearer ${token}` },
    data: { payment_method: 'card', amount_paid: second.total },
  });
  expect(paid.ok()).toBe(true);

  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Command palette' }).getByRole('textbox').fill('Manager');
  await page.locator('.palette-item', { hasText: 'Manager Actions' }).click();
  await page.getByRole('button', { name: 'Reopen paid order' }).click();
  await expect(page).toHaveURL(`${BASE}/orders?reopen=1`);
  await expect(page.getByText('Manager override approved - select a paid order below to reopen it.')).toBeVisible();
  const paidRow = orderRow(page, second.number);
  await expect(paidRow).toContainText('Paid');
  // A voided order offers nothing in this mode.
  await expect(orderRow(page, first.number).getByRole('button')).toHaveCount(0);
  await paidRow.getByRole('button', { name: 'Reopen' }).click();
  await expect(page.getByText(`Order #${second.number} reopened`)).toBeVisible();
  await expect(paidRow).toContainText('Pending');
  expect((await serviceOrder(request, token, second.id)).status).toBe('pending');
});

test('search and paging over more than 25 orders', async ({ page, context, request }) => {
  test.setTimeout(60000);
  const token = await signInToken(request);
  const tag = `pg${Date.now().toString(36)}`;
  const made: MadeOrder[] = [];
  for (let i = 1; i <= 30; i++) {
    const n = String(i).padStart(2, '0');
    const res = await request.post(`${BASE}/pos/orders`, {
      headers: { Authorization: `Bearer ${token}`, 'Idempotency-Key': `${tag}-${n}` },
      data: { location_id: 1, type: 'takeaway', customer_name: `${tag}-${n}`, items: [{ menu_item_id: 9, name: `Tea ${tag}-${n}`, quantity: 1 }] },
    });
    expect(res.status()).toBe(201);
    made.push((await res.json()) as MadeOrder);
  }
  await seedWorkingTerminal(page, context, request);
  await page.goto(`${BASE}/orders`);
  const footer = page.locator('.orders-footer');
  await expect(footer).toContainText(/^Page 1 · 1-25 of \d+/);

  await page.getByPlaceholder('Search orders...').fill(tag);
  await expect(footer).toContainText('Page 1 · 1-25 of 30');
  await expect(page.locator('.order-row')).toHaveCount(25);
  // Newest first: the last one made heads page 1.
  await expect(page.locator('.order-row').first()).toContainText(`#${made[29]!.number}`);
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(footer).toContainText('Page 2 · 26-30 of 30');
  await expect(page.locator('.order-row')).toHaveCount(5);
  await expect(page.getByRole('button', { name: 'Next' })).toBeDisabled();
  await expect(orderRow(page, made[0]!.number)).toBeVisible();

  // A narrower search starts again at page 1.
  await page.getByPlaceholder('Search orders...').fill(`${tag}-07`);
  await expect(footer).toContainText('Page 1 · 1-1 of 1');
  await expect(page.locator('.order-row')).toHaveCount(1);
  await expect(page.locator('.order-lines')).toHaveText(`1x Tea ${tag}-07`);
  await page.getByPlaceholder('Search orders...').fill(`#${made[11]!.number}`);
  await expect(orderRow(page, made[11]!.number)).toBeVisible();
});

// --- receipt e-mail, against a service that has a mail relay -------------------------

const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');


function waitFor(child: ChildProcess, pattern: RegExp, what: string): Promise<RegExpMatchArray> {
  return new Promise((ok, fail) => {
    let seen = '';
    const timer = setTimeout(() => fail(new Error(`${what} did not start:\n${seen}`)), 20000);
    const onData = (chunk: Buffer) => {
      seen += chunk.toString();
      const match = pattern.exec(seen);
      if (match) {
        clearTimeout(timer);
        ok(match);
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', onData);
    child.once('exit', (code) => fail(new Error(`${what} exited with ${code}:\n${seen}`)));
  });
}

const stop = (child: ChildProcess | undefined) =>
  new Promise((done) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return done(null);
    child.once('exit', done);
    child.kill('SIGTERM');
  });

test('the receipt history lists the service receipts and e-mails one through the mail relay', async ({ page, context }) => {
  test.setTimeout(90000);
  const serverBin = process.env.E2E_SERVER_BIN ?? '';
  const python = '/usr/bin/python3';
  const work = mkdtempSync(join(tmpdir(), 'halvo-e2e-mail-'));
  let sink: ChildProcess | undefined;
  let service: ChildProcess | undefined;
  try {
    // A loopback SMTP sink: every message it accepts becomes a file in the maildir.
    const smtpPort = await freePort();
    sink = spawn(python, ['-m', 'aiosmtpd', '-n', '-d', '-l', `127.0.0.1:${smtpPort}`, '-c', 'aiosmtpd.handlers.Mailbox', join(work, 'box')], { stdio: ['ignore', 'pipe', 'pipe'] });
    await waitFor(sink, /is listening|Server listening|SMTP server/i, 'aiosmtpd');

    cpSync(join(clientDir, 'dist'), join(work, 'site'), { recursive: true });
    service = spawn(
      serverBin,
      ['--listen', '127.0.0.1:0', '--data-dir', join(work, 'data'), '--seed', 'demo', '--client-dir', join(work, 'site'),
        '--smtp-url', `smtp://127.0.0.1:${smtpPort}`, '--smtp-tls', 'none', '--smtp-from', 'till@shop.test', '--smtp-retry-seconds', '1'],
      { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    const [, base, email, password] = await waitFor(service, /listening on (http:\/\/127\.0\.0\.1:\d+).*demo owner (\S+) password (\S+)/, 'halvo-pos-server');
    const api = context.request;
    const login = await api.post(`${base}/auth/login`, { data: { email, password } });
    const token = ((await login.json()) as { token: string }).token;
    const auth = { Authorization: `Bearer ${token}` };

    // Two of the menu's 3.50 item, under the till's name for it.
    const order = (await (await api.post(`${base}/pos/orders`, {
      headers: { ...auth, 'Idempotency-Key': 'mail-order-1' },
      data: { location_id: 1, items: [{ menu_item_id: 16, name: 'Flat White', quantity: 2 }], payment_method: 'card' },
    })).json()) as MadeOrder;
    const receipt = await api.post(`${base}/pos/receipts`, { headers: { ...auth, 'Idempotency-Key': 'mail-receipt-1' }, data: { order_id: order.id } });
    expect(receipt.status()).toBe(201);

    await context.addCookies([{ name: 'token', value: token, url: base }]);
    await page.goto(`${base}/version.json`);
    await page.evaluate((b) => {
      const rec = (state: unknown) => JSON.stringify({ state, version: 0 });
      localStorage.clear();
      localStorage.setItem('pos-server-config', rec({ mode: 'self_host', customApiUrl: `${b}/`, authUrl: `${b}/signin`, uploadUrl: null, configured: true }));
      localStorage.setItem('pos-terminal-context', rec({ locationId: 1, terminalId: 1 }));
      localStorage.setItem('employee-session', rec({ employee: { id: '2', posUserId: '2', locationId: 1, name: 'Dana Demo', role: 'cashier', capabilities: {} }, isActive: true }));
    }, base);
    await page.goto(`${base}/receipts`);

    const entry = page.locator('.receipt-entry', { hasText: `Order #${order.number}` });
    await expect(entry).toContainText('$7.00');
    await entry.click();
    await expect(page.getByRole('region', { name: 'Selected receipt' })).toContainText('Flat White');
    await page.getByLabel('E-mail address').fill('guest@example.com');
    await page.getByRole('button', { name: 'Email' }).click();
    await expect(page.getByText('Emailed receipt')).toBeVisible();

    // The relay receives it (the service queues it first and sends it from the queue).
    const box = join(work, 'box', 'new');
    await expect.poll(() => (existsSync(box) ? readdirSync(box).length : 0), { timeout: 20000 }).toBe(1);
    const mail = readFileSync(join(box, readdirSync(box)[0]!), 'utf8');
    expect(mail).toMatch(/^To: .*guest@example\.com/m);
    expect(mail).toContain('Flat White');
  } finally {
    await stop(service);
    await stop(sink);
    rmSync(work, { recursive: true, force: true });
  }
});

test('on a service with no mail relay, e-mailing a receipt says that e-mail is not set up there', async ({ page, context, request }) => {
  const token = await signInToken(request);
  const auth = { Authorization: `Bearer ${token}` };
  const order = (await (await request.post(`${BASE}/pos/orders`, {
    headers: { ...auth, 'Idempotency-Key': 'no-relay-order-1' },
    data: { location_id: 1, items: [{ menu_item_id: 16, name: 'Flat White', quantity: 1 }], payment_method: 'card' },
  })).json()) as MadeOrder;
  const receipt = await request.post(`${BASE}/pos/receipts`, { headers: { ...auth, 'Idempotency-Key': 'no-relay-receipt-1' }, data: { order_id: order.id } });
  expect(receipt.status()).toBe(201);
  await seedWorkingTerminal(page, context, request);
  await page.goto(`${BASE}/receipts`);
  await page.locator('.receipt-entry', { hasText: `Order #${order.number}` }).click();
  await page.getByLabel('E-mail address').fill('guest@example.com');
  await page.getByRole('button', { name: 'Email' }).click();
  await expect(page.getByText('E-mail is not set up on this server.')).toBeVisible();
  await expect(page.getByText('Failed to email receipt')).toHaveCount(0);
});
