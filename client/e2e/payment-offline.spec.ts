// A cash sale while the service is down: its own service process, stopped and started again.
import { spawn, type ChildProcess } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test, type Page } from '@playwright/test';
import { freePort, tile } from './helpers';

const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const serverBin = process.env.E2E_SERVER_BIN ?? resolve(clientDir, '../build/bin/halvo-pos-server');


class Service {
  child: ChildProcess | null = null;
  constructor(
    readonly port: number,
    readonly dataDir: string,
    readonly siteDir: string,
  ) {}
  get base() {
    return `http://127.0.0.1:${this.port}`;
  }
  async start(): Promise<{ email: string; password: string }> {
    const child = spawn(serverBin, ['--listen', `127.0.0.1:${this.port}`, '--data-dir', this.dataDir, '--seed', 'demo', '--client-dir', this.siteDir], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child = child;
    return new Promise((ok, fail) => {
      let seen = '';
      const timer = setTimeout(() => fail(new Error(`service did not start:\n${seen}`)), 20000);
      child.stdout!.on('data', (chunk: Buffer) => {
        seen += chunk.toString();
        const m = /listening on \S+(?:.*demo owner (\S+) password (\S+))?/.exec(seen);
        if (m && seen.includes('\n')) {
          clearTimeout(timer);
          ok({ email: m[1] ?? 'owner@demo.halvo.test', password: m[2] ?? 'demo1234' });
        }
      });
      child.stderr!.on('data', (chunk: Buffer) => (seen += chunk.toString()));
    });
  }
  async stop(): Promise<void> {
    const child = this.child;
    if (!child || child.exitCode !== null) return;
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
  }
}

/** Writes waiting in the till's outbox (its local database). */
const outboxCount = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<number>((resolveCount, reject) => {
        const open = indexedDB.open('halvo-pos');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const count = db.transaction('apiMutations').objectStore('apiMutations').count();
          count.onsuccess = () => {
            resolveCount(count.result);
            db.close();
          };
          count.onerror = () => reject(count.error);
        };
      }),
  );

test('a cash sale while the service is stopped is kept and reaches it exactly once', async ({ page, context, request }) => {
  test.setTimeout(90_000);
  expect(existsSync(serverBin)).toBe(true);
  const dataDir = mkdtempSync(join(tmpdir(), 'halvo-offline-sale-'));
  const siteDir = mkdtempSync(join(tmpdir(), 'halvo-offline-site-'));
  cpSync(join(clientDir, 'dist'), siteDir, { recursive: true });
  const service = new Service(await freePort(), dataDir, siteDir);
  try {
    const { email, password } = await service.start();
    const login = await request.post(`${service.base}/auth/login`, { data: { email, password } });
    const token = ((await login.json()) as { token: string }).token;
    const auth = { Authorization: `Bearer ${token}` };
    const countOrders = async () => ((await (await request.get(`${service.base}/pos/orders`, { headers: auth })).json()) as { orders: unknown[] }).orders;
    const daySummary = async () => (await (await request.get(`${service.base}/pos/day-summary`, { headers: auth })).json()) as Record<string, number>;

    await context.addCookies([{ name: 'token', value: token, url: service.base }]);
    await page.goto(`${service.base}/version.json`);
    await page.evaluate((base) => {
      const rec = (state: unknown) => JSON.stringify({ state, version: 0 });
      localStorage.clear();
      localStorage.setItem('pos-server-config', rec({ mode: 'self_host', customApiUrl: `${base}/`, authUrl: `${base}/signin`, uploadUrl: null, configured: true }));
      localStorage.setItem('pos-terminal-context', rec({ locationId: 1, terminalId: 1 }));
      localStorage.setItem('employee-session', rec({ employee: { id: '2', posUserId: '2', locationId: 1, name: 'Dana Demo', role: 'cashier', capabilities: {} }, isActive: true }));
      localStorage.setItem('pos-settings', rec({ businessProfile: 'retail' }));
      localStorage.setItem('pos-cash-drawer', rec({ openingFloat: 0, movements: [], opened: true }));
    }, service.base);
    // Load the receipt screen's code while the service still serves it.
    await page.goto(`${service.base}/receipt`);
    await expect(page).toHaveURL(`${service.base}/`);
    await tile(page, 'Espresso').click();
    await tile(page, 'Espresso').click();
    await page.getByRole('button', { name: /^Charge / }).click();
    await page.getByRole('button', { name: 'Cash' }).click();
    await page.getByLabel('Amount received').fill('10');
    const ordersBefore = (await countOrders()).length;
    const dayBefore = await daySummary();

    await service.stop();
    await page.getByRole('button', { name: 'Confirm Payment · $5.40' }).click();
    await expect(page).toHaveURL(`${service.base}/receipt`);
    await expect(page.getByText('Cash order saved offline. It will sync when connection returns.')).toBeVisible();
    // Kept on the till: the create and the charge wait in its outbox, each with its key.
    expect(await outboxCount(page)).toBe(2);
    const receipts = await page.evaluate(() => JSON.parse(localStorage.getItem('pos-receipts')!).state.receipts as { total: number }[]);
    expect(receipts[0]).toMatchObject({ total: 5.4 });
    const cart = await page.evaluate(() => JSON.parse(localStorage.getItem('pos-active-cart')!).state as { items: unknown[] });
    expect(cart.items).toEqual([]);

    await service.start();
    // The till notices on its next pass; the browser never went offline, so nudge it as the network would.
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await expect.poll(() => outboxCount(page), { timeout: 20_000 }).toBe(0);
    // A second nudge must not charge again.
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await page.waitForTimeout(500);

    const orders = (await countOrders()) as { id: number; status: string; payment_method?: string }[];
    expect(orders.length - ordersBefore).toBe(1);
    expect(orders.sort((a, b) => b.id - a.id)[0]).toMatchObject({ status: 'paid', payment_method: 'cash' });
    // One charge: the day's cash takings grew by this sale once.
    const dayAfter = await daySummary();
    expect(dayAfter.order_count! - (dayBefore.order_count ?? 0)).toBe(1);
    expect(dayAfter.cash_sales! - (dayBefore.cash_sales ?? 0)).toBeCloseTo(5.4, 6);
  } finally {
    await service.stop();
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(siteDir, { recursive: true, force: true });
  }
});
