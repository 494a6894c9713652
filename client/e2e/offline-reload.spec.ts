// The browser till served by the service itself, with the service stopped under it: the offline
// worker must keep every screen and the page itself, and a new build must wait for the sale to end.
import { spawn, type ChildProcess } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test, type APIRequestContext, type BrowserContext, type Page } from '@playwright/test';
import { freePort, tile } from './helpers';

const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const serverBin = process.env.E2E_SERVER_BIN ?? resolve(clientDir, '../build/bin/halvo-pos-server');


/** The service on a port of its own, serving its own copy of the build; stopped and started on the same origin. */
class Service {
  child: ChildProcess | null = null;
  readonly dataDir = mkdtempSync(join(tmpdir(), 'halvo-sw-data-'));
  readonly siteDir = mkdtempSync(join(tmpdir(), 'halvo-sw-site-'));
  constructor(readonly port: number) {
    cpSync(join(clientDir, 'dist'), this.siteDir, { recursive: true });
  }
  get base() {
    return `http://127.0.0.1:${this.port}`;
  }
  async start(): Promise<void> {
    const args = ['--listen', `127.0.0.1:${this.port}`, '--data-dir', this.dataDir, '--seed', 'demo', '--hash-cost', 'minimal', '--client-dir', this.siteDir];
    const child = spawn(serverBin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    this.child = child;
    await new Promise<void>((ok, fail) => {
      let seen = '';
      const timer = setTimeout(() => fail(new Error(`service did not start:\n${seen}`)), 20000);
      child.stdout!.on('data', (chunk: Buffer) => {
        seen += chunk.toString();
        if (/listening on /.test(seen)) {
          clearTimeout(timer);
          ok();
        }
      });
      child.stderr!.on('data', (chunk: Buffer) => (seen += chunk.toString()));
      child.once('exit', (code) => {
        clearTimeout(timer);
        fail(new Error(`service exited with ${code}:\n${seen}`));
      });
    });
  }
  async stop(): Promise<void> {
    const child = this.child;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await gone;
  }
  /** A new build on the service: another index page, so another worker script. */
  deployNextBuild(): void {
    const index = join(this.siteDir, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('<head>', '<head>\n    <meta name="halvo-build" content="next" />'));
    const sw = join(this.siteDir, 'sw.js');
    const script = readFileSync(sw, 'utf8');
    const next = script.replace(/(url:"index\.html",revision:")[^"]+"/, '$1next-build"');
    expect(next).not.toBe(script);
    writeFileSync(sw, next);
  }
  async cleanUp(): Promise<void> {
    await this.stop();
    rmSync(this.dataDir, { recursive: true, force: true });
    rmSync(this.siteDir, { recursive: true, force: true });
  }
}

let service: Service;

test.beforeEach(async () => {
  expect(existsSync(serverBin), `${serverBin} is missing: run scripts/build.sh`).toBe(true);
  service = new Service(await freePort());
  await service.start();
});

test.afterEach(async () => service.cleanUp());

async function ownerToken(request: APIRequestContext): Promise<string> {
  const res = await request.post(`${service.base}/auth/login`, { data: { email: 'owner@demo.halvo.test', password: 'demo1234' } });
  expect(res.ok()).toBe(true);
  return ((await res.json()) as { token: string }).token;
}

/** A bound terminal with its register open; the employee signs in at the till unless one is given. */
async function bindTill(page: Page, context: BrowserContext, token: string, employee?: Record<string, unknown>) {
  await context.addCookies([{ name: 'token', value: token, url: service.base }]);
  await page.goto(`${service.base}/version.json`);
  await page.evaluate(
    ({ base, employee }) => {
      const rec = (state: unknown) => JSON.stringify({ state, version: 0 });
      localStorage.clear();
      localStorage.setItem('pos-server-config', rec({ mode: 'self_host', customApiUrl: `${base}/`, authUrl: `${base}/signin`, uploadUrl: null, configured: true }));
      localStorage.setItem('pos-terminal-context', rec({ locationId: 1, terminalId: 1 }));
      localStorage.setItem('pos-settings', rec({ businessProfile: 'retail' }));
      localStorage.setItem('pos-cash-drawer', rec({ openingFloat: 0, movements: [], opened: true }));
      if (employee) localStorage.setItem('employee-session', rec({ employee, isActive: true }));
    },
    { base: service.base, employee },
  );
}

/** Waits until this build's worker serves the page, its copy of every screen in place. */
const workerInCharge = (page: Page) =>
  page.waitForFunction(() => navigator.serviceWorker.controller?.state === 'activated', null, { timeout: 60_000 });

/** Writes waiting in the till's outbox (its local database). */
const outboxCount = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<number>((ok, fail) => {
        const open = indexedDB.open('halvo-pos');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const count = db.transaction('apiMutations').objectStore('apiMutations').count();
          count.onsuccess = () => {
            ok(count.result);
            db.close();
          };
          count.onerror = () => fail(count.error);
        };
      }),
  );

const cartItems = (page: Page) =>
  page.evaluate(() => (JSON.parse(localStorage.getItem('pos-active-cart') ?? '{"state":{"items":[]}}') as { state: { items: { name?: string }[] } }).state.items);

async function payCash(page: Page, total: string) {
  await page.getByRole('button', { name: /^Charge / }).click();
  await page.getByRole('button', { name: 'Cash' }).click();
  await page.getByLabel('Amount received').fill('10');
  await page.getByRole('button', { name: `Confirm Payment · ${total}` }).click();
  await expect(page).toHaveURL(`${service.base}/receipt`);
}

async function paidOrders(request: APIRequestContext, token: string) {
  const res = await request.get(`${service.base}/pos/orders`, { headers: { Authorization: `Bearer ${token}` } });
  expect(res.ok()).toBe(true);
  return ((await res.json()) as { orders: { status: string; payment_method?: string; total: number }[] }).orders;
}

test('with the service stopped, a cash sale on screens never opened and a reload: the till works from its copy, and the sale arrives once', async ({ page, context, request }) => {
  test.setTimeout(150_000);
  const token = await ownerToken(request);
  await bindTill(page, context, token);
  await page.goto(`${service.base}/`);
  await page.getByRole('list', { name: 'Staff' }).getByRole('button', { name: /Carlos Cashier/ }).click();
  for (const digit of '2222') await page.keyboard.press(digit);
  await expect(page.getByRole('button', { name: 'Sign out' })).toBeVisible({ timeout: 15_000 });
  // The menu as the service last gave it is the till's to sell from.
  await expect(tile(page, 'Espresso')).toBeVisible();
  await workerInCharge(page);
  // Neither the payment nor the receipt screen has been downloaded by this page.
  const loaded = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
  expect(loaded.filter((u) => /\/assets\/(PaymentScreen|ReceiptScreen)-/.test(u))).toEqual([]);

  await service.stop();
  await tile(page, 'Espresso').click();
  await tile(page, 'Espresso').click();
  await payCash(page, '$5.40');
  await expect(page.getByText('Cash order saved offline. It will sync when connection returns.')).toBeVisible();
  await page.getByRole('button', { name: 'New Order' }).click();
  // The next customer's first line, then a reload with the service still away.
  await tile(page, 'Latte').click();
  await page.reload();
  await expect(tile(page, 'Latte')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Sign out' })).toBeVisible();
  expect((await cartItems(page)).map((i) => i.name)).toEqual(['Latte']);
  expect(await outboxCount(page)).toBe(2);

  await service.start();
  // The browser never went offline: nudge the till as the network coming back would.
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await expect.poll(() => outboxCount(page), { timeout: 30_000 }).toBe(0);
  const orders = await paidOrders(request, token);
  expect(orders).toHaveLength(1);
  expect(orders[0]).toMatchObject({ status: 'paid', payment_method: 'cash', total: 5.4 });
  // The open cart is still the till's own, not sent anywhere.
  expect((await cartItems(page)).map((i) => i.name)).toEqual(['Latte']);
});

test('a new build deployed while the cart has lines takes over only once the sale is done', async ({ page, context, request }) => {
  test.setTimeout(120_000);
  const token = await ownerToken(request);
  await bindTill(page, context, token, { id: '2', posUserId: '2', locationId: 1, name: 'Dana Demo', role: 'cashier', capabilities: {} });
  await page.goto(`${service.base}/`);
  await workerInCharge(page);
  await page.evaluate(() => Object.assign(window, { firstDocument: true }));
  await tile(page, 'Espresso').click();
  await tile(page, 'Espresso').click();

  service.deployNextBuild();
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration!.update();
  });
  await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistration())?.waiting?.state === 'installed', null, { timeout: 30_000 });
  // Proving it stays out takes time: longer than the till needs to be left alone before a new build
  // may take over, with the cart untouched.
  await page.waitForTimeout(6000);
  expect(await page.evaluate(() => 'firstDocument' in window)).toBe(true);

  await payCash(page, '$5.40');
  expect(await page.evaluate(() => 'firstDocument' in window)).toBe(true);
  // Sale done, cart empty: the new build comes in on its own, and the page is the new one.
  await expect(page.locator('meta[name="halvo-build"]')).toHaveAttribute('content', 'next', { timeout: 30_000 });
  expect(await page.evaluate(() => 'firstDocument' in window)).toBe(false);
  const orders = await paidOrders(request, token);
  expect(orders).toHaveLength(1);
  expect(orders[0]).toMatchObject({ status: 'paid', payment_method: 'cash', total: 5.4 });
});

test.describe('a screen whose download fails', () => {
  // The worker would answer from its copy; here the page fetches its screens itself.
  test.use({ serviceWorkers: 'block' });

  test('is fetched again before the error screen shows, and Try again fetches it anew', async ({ page, context, request }) => {
    test.setTimeout(90_000);
    await bindTill(page, context, await ownerToken(request), { id: '2', posUserId: '2', locationId: 1, name: 'Dana Demo', role: 'cashier', capabilities: {} });
    let refused = 0;
    let refusing = true;
    await page.route(/\/assets\/PaymentScreen-[^/]+\.js$/, (route) => {
      if (!refusing) return route.continue();
      refused += 1;
      return route.abort('connectionreset');
    });
    // Nothing would serve a reload either: the error screen stays instead.
    await page.route(/\/index\.html$/, (route) => (refusing ? route.abort('connectionreset') : route.continue()));
    await page.goto(`${service.base}/`);
    await tile(page, 'Espresso').click();
    await page.getByRole('button', { name: /^Charge / }).click();
    await expect(page.getByRole('heading', { name: 'Something went wrong' })).toBeVisible({ timeout: 20_000 });
    // The first try and three more (a try may also fetch the file as a preload).
    expect(refused).toBeGreaterThanOrEqual(4);
    const tried = refused;

    refusing = false;
    await page.getByRole('button', { name: 'Try again' }).click();
    await expect(page.getByRole('button', { name: 'Cash' })).toBeVisible();
    expect(refused).toBe(tried);
  });
});
