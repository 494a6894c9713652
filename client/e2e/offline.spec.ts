// Selling through a service outage: the page comes from its own server, the service is a
// process this test kills and starts again on the same port and data.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test, type APIRequestContext, type BrowserContext, type Page } from '@playwright/test';
import { freePort, tile } from './helpers';

test.describe.configure({ timeout: 150_000 });

const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const shots = resolve(clientDir, '../build/artifacts/screenshots');


function started(child: ChildProcess, pattern: RegExp): Promise<RegExpMatchArray> {
  return new Promise((res, rej) => {
    let seen = '';
    const timer = setTimeout(() => rej(new Error(`did not start:\n${seen}`)), 20_000);
    const onData = (chunk: Buffer) => {
      seen += chunk.toString();
      const m = pattern.exec(seen);
      if (m) {
        clearTimeout(timer);
        res(m);
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', (c: Buffer) => (seen += c.toString()));
    child.once('exit', (code) => rej(new Error(`exited with ${code}:\n${seen}`)));
  });
}

async function stop(child: ChildProcess | null, signal: NodeJS.Signals = 'SIGTERM'): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once('exit', r));
  child.kill(signal);
  await gone;
}

let pageServer: ChildProcess | null = null;
let service: ChildProcess | null = null;
let work = '';
let pageBase = '';
let apiBase = '';
let servicePort = 0;
let owner = { email: '', password: '' };

async function startService(first = false): Promise<void> {
  service = spawn(
    process.env.E2E_SERVER_BIN!,
    ['--listen', `127.0.0.1:${servicePort}`, '--data-dir', join(work, 'data'), '--seed', 'demo', '--hash-cost', 'minimal', '--allowed-origin', pageBase],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const m = await started(service, first ? /listening on (http:\/\/127\.0\.0\.1:\d+).*demo owner (\S+) password (\S+)/ : /listening on (http:\/\/127\.0\.0\.1:\d+)/);
  if (first) owner = { email: m[2]!, password: m[3]! };
}

test.beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'halvo-offline-e2e-'));
  mkdirSync(join(work, 'data'));
  pageServer = spawn(process.execPath, [join(clientDir, 'e2e', 'static-server.mjs'), '0', join(clientDir, 'dist')], { stdio: ['ignore', 'pipe', 'pipe'] });
  pageBase = (await started(pageServer, /static on (http:\/\/127\.0\.0\.1:\d+)/))[1]!;
  servicePort = await freePort();
  apiBase = `http://127.0.0.1:${servicePort}`;
  await startService(true);
});

test.afterAll(async () => {
  await stop(service);
  await stop(pageServer);
  if (work) rmSync(work, { recursive: true, force: true });
});

interface Order {
  id: number;
  status: string;
  notes?: string;
  items?: { name: string; quantity: number }[];
}

async function signIn(request: APIRequestContext): Promise<{ token: string; staff: string }> {
  const login = await request.post(`${apiBase}/auth/login`, { data: owner });
  expect(login.ok()).toBe(true);
  const token = ((await login.json()) as { token: string }).token;
  const auth = { Authorization: `Bearer ${token}` };
  const roster = (await (await request.get(`${apiBase}/pos/access/location-roster?location_id=1`, { headers: auth })).json()) as
    | { roster: { user_id: number; name: string }[] }
    | { user_id: number; name: string }[];
  const maria = (Array.isArray(roster) ? roster : roster.roster).find((p) => p.name === 'Maria Manager')!;
  const pin = await request.post(`${apiBase}/pos/users/verify-pin`, { headers: auth, data: { location_id: 1, user_id: maria.user_id, pin: '1111' } });
  expect(pin.ok()).toBe(true);
  return { token, staff: ((await pin.json()) as { staff_session: string }).staff_session };
}

async function serviceOrders(request: APIRequestContext, token: string): Promise<Order[]> {
  const res = await request.get(`${apiBase}/pos/orders?page_size=100`, { headers: { Authorization: `Bearer ${token}` } });
  expect(res.ok()).toBe(true);
  const body = (await res.json()) as { orders?: Order[] } | Order[];
  return Array.isArray(body) ? body : (body.orders ?? []);
}

const badge = (page: Page) => page.locator('.offline-badge').first();

/** The till bound to terminal 1 with the manager signed in, as on an earlier day. */
async function seedTill(page: Page, context: BrowserContext, token: string, staff: string): Promise<void> {
  await context.addCookies([{ name: 'token', value: token, url: pageBase }]);
  await page.goto(`${pageBase}/version.json`);
  await page.evaluate(
    ({ api, staff }) => {
      localStorage.clear();
      const rec = (state: unknown) => JSON.stringify({ state, version: 0 });
      localStorage.setItem('pos-server-config', rec({ mode: 'self_host', customApiUrl: `${api}/`, authUrl: `${api}/signin`, uploadUrl: null, configured: true }));
      localStorage.setItem('pos-terminal-context', rec({ locationId: 1, terminalId: 1 }));
      localStorage.setItem('pos-settings', rec({ businessProfile: 'retail', autoLogoutMinutes: 60 }));
      localStorage.setItem(
        'employee-session',
        rec({ employee: { id: '1', posUserId: '1', locationId: 1, name: 'Maria Manager', role: 'manager', capabilities: { canVoid: true, canRefund: true } }, isActive: true, staffSession: staff }),
      );
    },
    { api: apiBase, staff },
  );
}

/** After a restart the service no longer knows the till's PIN sign-in: the till asks, the manager signs in again. */
async function signInAgain(page: Page): Promise<void> {
  const staffList = page.getByRole('list', { name: 'Staff' });
  await expect(staffList).toBeVisible({ timeout: 60_000 });
  await staffList.getByRole('button', { name: /Maria Manager/ }).click();
  for (const digit of '1111') await page.keyboard.press(digit);
  await expect(page.getByRole('button', { name: 'Sign out' })).toBeVisible({ timeout: 15_000 });
}

async function shoot(page: Page, name: string, open: () => Promise<void>): Promise<void> {
  for (const [w, h] of [
    [1920, 1080],
    [1024, 768],
  ] as const) {
    await page.setViewportSize({ width: w, height: h });
    await open();
    await page.screenshot({ path: join(shots, `${name}-${w}x${h}.png`) });
  }
}

test('sales and voids made while the service is down show at once, survive a reload and reach it exactly once', async ({ page, context, request }) => {
  const { token, staff } = await signIn(request);
  const auth = { Authorization: `Bearer ${token}`, 'X-Staff-Session': staff };
  // An order already on the service that the till will void while cut off.
  const made = await request.post(`${apiBase}/pos/orders`, { headers: auth, data: { location_id: 1, items: [{ menu_item_id: 1, name: 'Water', quantity: 1, unit_price: 1 }] } });
  expect(made.ok()).toBe(true);
  const existing = ((await made.json()) as { id: number }).id;
  // And one that the service will have been paid for meanwhile, so its void is refused.
  const paidLater = ((await (await request.post(`${apiBase}/pos/orders`, { headers: auth, data: { location_id: 1, items: [{ menu_item_id: 1, name: 'Juice', quantity: 1, unit_price: 2 }] } })).json()) as { id: number }).id;

  await seedTill(page, context, token, staff);
  // Online once, so the menu and the orders list have a local copy.
  await page.goto(`${pageBase}/orders`);
  await expect(page.locator('.order-rows li').first()).toBeVisible();
  await page.goto(`${pageBase}/`);
  await expect(tile(page, 'Espresso')).toBeVisible();
  const before = (await serviceOrders(request, token)).length;

  await stop(service, 'SIGKILL');

  // Two sales, rung up and saved with no service.
  await tile(page, 'Espresso').click();
  await page.getByRole('button', { name: 'Complete Order' }).click();
  await expect(page).toHaveURL(`${pageBase}/orders`);
  await page.goto(`${pageBase}/`);
  await tile(page, 'Latte').click();
  await tile(page, 'Latte').click();
  await page.getByRole('button', { name: 'Complete Order' }).click();
  await expect(page).toHaveURL(`${pageBase}/orders`);
  const rows = page.locator('.order-rows li');
  const localRows = rows.filter({ hasText: /#LOCAL-\d{6}/ });
  await expect(localRows).toHaveCount(2);
  // Newest first: the Latte sale heads the list.
  await expect(rows.first()).toContainText('Latte');
  // A hold, which stays on this till.
  await page.goto(`${pageBase}/`);
  await tile(page, 'Espresso').click();
  await page.getByRole('button', { name: 'Hold' }).click();
  await page.getByRole('dialog', { name: 'Hold order' }).getByRole('button', { name: 'Hold' }).click();
  await expect(page.getByText('Order held')).toBeVisible();

  // Voids: the Latte sale made offline, a server order, and the one the service will have paid.
  await page.goto(`${pageBase}/orders`);
  const confirmVoid = () => page.getByRole('alertdialog').getByRole('button', { name: 'Void' }).click();
  const latteRow = rows.filter({ hasText: 'Latte' }).filter({ hasText: /#LOCAL-/ });
  await latteRow.getByRole('button', { name: 'Void', exact: true }).click();
  await confirmVoid();
  await expect(latteRow).toContainText(/voided/i);
  for (const id of [existing, paidLater]) {
    const row = rows.filter({ has: page.locator('strong', { hasText: new RegExp(`^#\\d+$`) }) }).filter({ hasText: id === existing ? 'Water' : 'Juice' });
    await row.getByRole('button', { name: 'Void', exact: true }).click();
    await confirmVoid();
    await expect(row).toContainText(/voided/i);
  }
  await expect(badge(page)).toHaveText(/5 pending sync/);

  // A reload with the service still away keeps everything.
  await page.reload();
  await expect(localRows).toHaveCount(2);
  await expect(latteRow).toContainText(/voided/i);
  await expect(badge(page)).toHaveText(/5 pending sync/);
  expect(await page.evaluate(() => (JSON.parse(localStorage.getItem('pos-held-orders') ?? '{}') as { state?: { orders?: unknown[] } }).state?.orders?.length)).toBe(1);

  // The browser itself offline: the badge says so.
  await context.setOffline(true);
  await expect(badge(page)).toHaveText(/Offline/);
  await shoot(page, 'offline-badge', async () => {
    await expect(badge(page)).toBeVisible();
  });

  // The service returns; meanwhile someone paid the Juice order there.
  await startService();
  const paid = await request.post(`${apiBase}/pos/orders/${paidLater}/payment`, { headers: { Authorization: `Bearer ${token}` }, data: { payment_method: 'card', amount_paid: 2 } });
  expect(paid.ok()).toBe(true);
  await context.setOffline(false);

  // The restarted service no longer knows the till's PIN sign-in, and voids need one: the till
  // asks for a PIN, the manager signs in again, and the waiting voids go as her.
  await signInAgain(page);

  // Everything goes but the refused void, which stays listed with the service's reason.
  await expect(badge(page)).toHaveText(/1 pending sync/, { timeout: 60_000 });
  await shoot(page, 'sync-stuck-list', async () => {
    if (!(await page.getByRole('dialog', { name: 'Waiting to sync' }).isVisible())) await badge(page).click();
    await expect(page.getByRole('dialog', { name: 'Waiting to sync' })).toContainText('A paid order cannot be voided', { timeout: 30_000 });
  });
  await expect(page.getByRole('dialog', { name: 'Waiting to sync' })).toContainText('Stuck');
  await page.getByRole('button', { name: 'Close' }).click();
  // Opened again, the list holds the service's records in place of the local ones.
  await page.locator('.quick-sidebar').getByRole('link', { name: 'Terminal' }).click();
  await page.locator('.quick-sidebar').getByRole('link', { name: 'Orders' }).click();
  await expect(rows.filter({ hasText: 'Espresso' })).toHaveCount(1);
  await expect(localRows).toHaveCount(0);
  await expect(rows.filter({ hasText: 'Latte' })).toContainText(/voided/i);

  const after = await serviceOrders(request, token);
  expect(after.length).toBe(before + 2);
  const fresh = after.filter((o) => o.id > paidLater);
  const names = (o: Order) => (o.items ?? []).map((i) => `${i.name}×${i.quantity}`).join(',');
  expect(fresh.map((o) => [names(o), o.status]).sort()).toEqual([
    ['Espresso×1', 'pending'],
    ['Latte×2', 'voided'],
  ]);
  expect(after.find((o) => o.id === existing)?.status).toBe('voided');
  expect(after.find((o) => o.id === paidLater)?.status).toBe('paid');
});

test('a cash drop made while the service is down shows at once, survives a reload and reaches it exactly once', async ({ page, context, request }) => {
  const { token, staff } = await signIn(request);
  const auth = { Authorization: `Bearer ${token}` };
  await seedTill(page, context, token, staff);
  const record = async (amount: string, reason: string) => {
    await page.getByPlaceholder('Amount').fill(amount);
    if (reason) await page.getByPlaceholder('Reason').fill(reason);
    await page.getByRole('button', { name: 'Record' }).click();
    // Done once the form is cleared for the next one.
    await expect(page.getByPlaceholder('Amount')).toHaveValue('');
  };
  const drops = page.locator('.cash-movements li').filter({ hasText: /^drop/ });

  // The float opens the register session; a first drop goes while the service is there.
  await page.goto(`${pageBase}/cash-drop`);
  await page.getByRole('button', { name: 'float' }).click();
  await record('50', '');
  await expect(page.getByText(/Opening float set to \$50\.00/)).toBeVisible();
  await page.getByRole('button', { name: 'drop', exact: true }).click();
  await record('10', 'to the safe');
  await expect(drops).toHaveCount(1);
  await expect(badge(page)).toBeHidden();
  const sessions = (await (await request.get(`${apiBase}/pos/sessions`, { headers: auth })).json()) as { sessions: { id: number; status: string; terminal_id: number }[] };
  const session = sessions.sessions.find((x) => x.status === 'open' && x.terminal_id === 1)!.id;

  await stop(service, 'SIGKILL');
  await record('20', 'night safe');
  await expect(drops).toHaveCount(2);
  await expect(drops.first()).toContainText('$20.00');
  await expect(page.getByLabel('Expected cash')).toHaveText('$20.00');
  await expect(badge(page)).toHaveText(/1 pending sync/);

  await page.reload();
  await expect(drops).toHaveCount(2);
  await expect(page.getByLabel('Expected cash')).toHaveText('$20.00');
  await expect(badge(page)).toHaveText(/1 pending sync/);

  await startService();
  await signInAgain(page);
  await expect(badge(page)).toBeHidden({ timeout: 60_000 });
  const moves = (await (await request.get(`${apiBase}/pos/cash/movements?session_id=${session}`, { headers: auth })).json()) as {
    movements: { type: string; amount: number; reason: string | null }[];
  };
  expect(moves.movements.filter((m) => m.type === 'drop').map((m) => [m.amount, m.reason]).sort()).toEqual([
    [10, 'to the safe'],
    [20, 'night safe'],
  ]);
});
