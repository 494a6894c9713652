#!/usr/bin/env node
// How fast the till's outbox empties when the connection returns, in headless Chromium against
// the real self-host service:
//  1. the till rings up N card sales through its own screens with the browser offline, so each
//     sale leaves a create and a charge in the outbox (2N writes);
//  2. the same 2N writes (the outbox's own bodies, create then charge) are sent straight to the
//     service from a second page, one after another: the online rate;
//  3. the till's browser goes online and the outbox drains by itself: the drain rate, and the
//     time from reconnecting to an empty outbox.
// Target: drain rate >= 0.5x the online rate. At the end the service must hold every sale once,
// paid. Run `npm run build` in client/ first.
// Usage: node bench/offline-drain/drain.mjs [sales=1000]
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { clientDir, startService } from '../lib/service.mjs';

const require = createRequire(join(clientDir, 'package.json'));
const { chromium } = require('@playwright/test');

const SALES = Number(process.argv[2] ?? 1000);
const TARGET_RATIO = 0.5;
const distDir = process.env.HALVO_CLIENT_DIST ?? join(clientDir, 'dist');

async function call(service, path, { token, staff, method = 'GET', body } = {}) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (staff) headers['X-Staff-Session'] = staff;
  const res = await fetch(`${service.base}${path}`, { method, headers, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
  if (!res.ok) throw new Error(`${method} ${path} answered ${res.status}: ${await res.text()}`);
  return res.json();
}

async function signIn(service) {
  const { token } = await call(service, '/auth/login', { method: 'POST', body: { email: service.email, password: service.password } });
  const roster = await call(service, '/pos/access/location-roster?location_id=1', { token });
  const carlos = (Array.isArray(roster) ? roster : roster.roster).find((p) => p.name === 'Carlos Cashier');
  const pin = await call(service, '/pos/users/verify-pin', { token, method: 'POST', body: { location_id: 1, user_id: carlos.user_id, pin: '2222' } });
  return { token, staff: pin.staff_session, userId: carlos.user_id };
}

const orderCount = async (service, token, status) =>
  (await call(service, `/pos/orders?page_size=1${status ? `&status=${status}` : ''}`, { token })).total;

// Rings up `count` card sales through the till's own screens, as fast as the page allows.
const RING_UP = async (count) => {
  const until = async (find, what) => {
    for (let i = 0; i < 4000; i++) {
      const found = find();
      if (found) return found;
      await new Promise((r) => setTimeout(r, 2));
    }
    throw new Error(`timed out waiting for ${what} at ${location.pathname}`);
  };
  const button = (pattern) => [...document.querySelectorAll('button')].find((b) => pattern.test(b.textContent.trim()) && !b.disabled);
  for (let i = 0; i < count; i++) {
    (await until(() => document.querySelector('.product-tile'), 'a product')).click();
    (await until(() => button(/^Charge /), 'Charge')).click();
    (await until(() => (location.pathname === '/payment' ? button(/^Confirm Payment/) : null), 'Confirm Payment')).click();
    (await until(() => (location.pathname === '/receipt' ? button(/^New Order$/) : null), 'the receipt')).click();
    await until(() => location.pathname === '/', 'the sale screen');
  }
};

// The outbox as the page's database holds it.
const OUTBOX = () =>
  new Promise((ok, fail) => {
    const open = indexedDB.open('halvo-pos');
    open.onerror = () => fail(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const all = db.transaction('apiMutations').objectStore('apiMutations').index('createdAt').getAll();
      all.onsuccess = () => {
        db.close();
        ok(all.result.map((m) => ({ method: m.method, url: m.url, body: m.requestBody, status: m.status, lastError: m.lastError })));
      };
      all.onerror = () => fail(all.error);
    };
  });

// Sends the writes one after another, each create's id put into the charge after it.
const SEND_DIRECTLY = async ({ writes, token, staff }) => {
  const snake = (v) =>
    Array.isArray(v) ? v.map(snake) : v && typeof v === 'object' ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`), snake(x)])) : v;
  let created = null;
  const started = performance.now();
  for (const [i, w] of writes.entries()) {
    const url = w.url.replace(/^\/pos\/orders\/\d+\//, () => `/pos/orders/${created}/`);
    const res = await fetch(url, {
      method: w.method.toUpperCase(),
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Staff-Session': staff, 'Idempotency-Key': `direct-${i}-${started}` },
      body: JSON.stringify(snake(w.body)),
    });
    if (!res.ok) throw new Error(`${w.method} ${url} answered ${res.status}`);
    const answer = await res.json();
    if (w.url === '/pos/orders') created = answer.id;
  }
  return performance.now() - started;
};

// Resolves with the times (page clock) of the `online` event and of the first look at an empty outbox.
const WATCH_DRAIN = () =>
  new Promise((ok, fail) => {
    let onlineAt = null;
    window.addEventListener('online', () => (onlineAt = performance.now()), { once: true });
    const open = indexedDB.open('halvo-pos');
    open.onerror = () => fail(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const poll = () => {
        const count = db.transaction('apiMutations').objectStore('apiMutations').count();
        count.onsuccess = () => {
          if (onlineAt !== null && count.result === 0) {
            db.close();
            ok({ onlineAt, emptyAt: performance.now() });
          } else setTimeout(poll, 100);
        };
      };
      poll();
    };
  });

const service = await startService({ extraArgs: ['--hash-cost', 'minimal'], distDir, tag: 'bench-drain' });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let failed = false;
try {
  const { token, staff, userId } = await signIn(service);
  const till = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await till.addCookies([{ name: 'token', value: token, url: service.base }]);
  const page = await till.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.goto(`${service.base}/version.json`);
  await page.evaluate(
    ({ base, staff, userId }) => {
      const rec = (state) => JSON.stringify({ state, version: 0 });
      localStorage.clear();
      localStorage.setItem('pos-server-config', rec({ mode: 'self_host', customApiUrl: `${base}/`, authUrl: `${base}/signin`, uploadUrl: null, configured: true }));
      localStorage.setItem('pos-terminal-context', rec({ locationId: 1, terminalId: 1 }));
      localStorage.setItem('pos-settings', rec({ businessProfile: 'retail', autoLogoutMinutes: 600 }));
      localStorage.setItem(
        'employee-session',
        rec({ employee: { id: String(userId), posUserId: String(userId), locationId: 1, name: 'Carlos Cashier', role: 'cashier', capabilities: {} }, isActive: true, staffSession: staff }),
      );
    },
    { base: service.base, staff, userId },
  );
  // Online once, as a till would have been: the menu and the orders list have a local copy.
  await page.goto(`${service.base}/orders`);
  await page.locator('.orders-footer').waitFor();
  await page.goto(`${service.base}/`);
  await page.locator('.product-tile').first().waitFor();
  // One sale online, so the screens' code is loaded before the connection goes.
  await page.evaluate(RING_UP, 1);
  const before = await orderCount(service, token);

  await till.setOffline(true);
  const ringStart = Date.now();
  await page.evaluate(RING_UP, SALES);
  const ringMs = Date.now() - ringStart;
  const writes = await page.evaluate(OUTBOX);
  if (writes.length !== 2 * SALES) throw new Error(`expected ${2 * SALES} queued writes, found ${writes.length}`);
  if ((await orderCount(service, token)) !== before) throw new Error('a sale reached the service while the till was offline');

  // The same writes, sent straight to the service from a page of the same browser.
  const direct = await browser.newContext();
  const directPage = await direct.newPage();
  await directPage.goto(`${service.base}/version.json`);
  const directMs = await directPage.evaluate(SEND_DIRECTLY, { writes, token, staff });
  await direct.close();
  const afterDirect = await orderCount(service, token);

  const watching = page.evaluate(WATCH_DRAIN);
  await page.waitForTimeout(100);
  const cdp = process.env.DRAIN_PROFILE ? await till.newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.start');
  }
  await till.setOffline(false);
  const { onlineAt, emptyAt } = await watching;
  if (cdp) writeFileSync(process.env.DRAIN_PROFILE, JSON.stringify((await cdp.send('Profiler.stop')).profile));
  const drainMs = emptyAt - onlineAt;
  const left = await page.evaluate(OUTBOX);

  const afterDrain = await orderCount(service, token);
  const paid = await orderCount(service, token, 'paid');
  const drainRate = (2 * SALES) / (drainMs / 1000);
  const directRate = (2 * SALES) / (directMs / 1000);
  const ratio = drainRate / directRate;
  const reached = afterDrain - afterDirect;
  failed = ratio < TARGET_RATIO || reached !== SALES || paid !== 2 * SALES + 1 || left.length !== 0;
  const r = (v) => v.toFixed(1);
  console.log(`sales rung up offline: ${SALES} (${2 * SALES} writes queued) in ${r(ringMs / 1000)} s`);
  console.log(`sent directly online:  ${r(directRate)} writes/s (${r(directMs / 1000)} s)`);
  console.log(`outbox drain:          ${r(drainRate)} writes/s; reconnect to empty outbox ${r(drainMs / 1000)} s`);
  console.log(`drain / direct:        ${ratio.toFixed(2)}x (target >= ${TARGET_RATIO}x)${ratio < TARGET_RATIO ? '   MISSED' : ''}`);
  console.log(`service: ${reached} of ${SALES} drained sales arrived, ${paid} paid orders in all (${2 * SALES + 1} expected), ${left.length} writes left in the outbox`);
} finally {
  await browser.close();
  service.stop();
}
if (failed) process.exit(1);
