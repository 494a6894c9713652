#!/usr/bin/env node
// Bundle budget of the terminal client, as Chromium loads it: for each first screen a till can
// show (the server choice of a new till, the staff roster of a bound one, the sale screen of a
// signed-in one) the JavaScript the page fetched until it settled, gzipped, must stay within
// 200 KB. The page is served by the real service, as in a browser till; the offline worker is
// kept out, since it fetches the rest of the build in the background after the screen shows.
// Run `npm run build` in client/ first. Usage: node bench/client/bundle-budget.mjs
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { clientDir, startService } from '../lib/service.mjs';

const require = createRequire(join(clientDir, 'package.json'));
const { chromium } = require('@playwright/test');

const BUDGET = 200 * 1024;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

async function signIn(service) {
  const res = await fetch(`${service.base}/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: service.email, password: service.password }),
  });
  if (!res.ok) throw new Error(`sign-in failed: ${res.status}`);
  return (await res.json()).token;
}

const record = (state) => JSON.stringify({ state, version: 0 });

// What each first screen needs in storage, and what shows that it is up.
const SCREENS = [
  { name: 'server choice', storage: () => ({}), shown: (page) => page.getByRole('heading', { name: 'Where is your Halvo server?' }) },
  {
    name: 'staff roster',
    signedIn: true,
    storage: (base) => ({
      'pos-server-config': record({ mode: 'self_host', customApiUrl: `${base}/`, authUrl: `${base}/signin`, uploadUrl: null, configured: true }),
      'pos-terminal-context': record({ locationId: 1, terminalId: 1 }),
    }),
    shown: (page) => page.getByRole('heading', { name: "Who's working?" }),
  },
  {
    name: 'sale screen',
    signedIn: true,
    storage: (base) => ({
      'pos-server-config': record({ mode: 'self_host', customApiUrl: `${base}/`, authUrl: `${base}/signin`, uploadUrl: null, configured: true }),
      'pos-terminal-context': record({ locationId: 1, terminalId: 1 }),
      'employee-session': record({ employee: { id: '2', name: 'Budget', role: 'cashier', capabilities: {} }, isActive: true }),
    }),
    shown: (page) => page.locator('.product-tile').first(),
  },
];

async function measure(browser, service, token, screen) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
  if (screen.signedIn) await context.addCookies([{ name: 'token', value: token, url: service.base }]);
  // Storage is laid before the first script of the page runs, so the page loads once.
  await context.addInitScript(
    ([entries]) => {
      if (sessionStorage.getItem('budget-seeded')) return;
      sessionStorage.setItem('budget-seeded', '1');
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    },
    [screen.storage(service.base)],
  );
  const page = await context.newPage();
  const scripts = new Map();
  const pending = [];
  page.on('response', (res) => {
    const type = res.headers()['content-type'] ?? '';
    if (!/javascript/.test(type) || scripts.has(res.url())) return;
    scripts.set(res.url(), 0);
    pending.push(res.body().then((body) => scripts.set(res.url(), gzipSync(body, { level: 9 }).length)));
  });
  await page.goto(`${service.base}/`);
  await screen.shown(page).waitFor({ timeout: 30000 });
  // What the screen pulls in right after it shows counts too.
  await page.waitForLoadState('networkidle');
  await Promise.all(pending);
  await context.close();
  const files = [...scripts].map(([url, gz]) => ({ file: new URL(url).pathname, gz })).sort((a, b) => b.gz - a.gz);
  return { name: screen.name, files, total: files.reduce((a, f) => a + f.gz, 0) };
}

const service = await startService({ tag: 'budget' });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let over = false;
try {
  const token = await signIn(service);
  for (const screen of SCREENS) {
    const { name, files, total } = await measure(browser, service, token, screen);
    for (const f of files) console.log(`  ${f.file.padEnd(48)} ${kb(f.gz).padStart(9)} gzip`);
    const bad = total > BUDGET;
    over ||= bad;
    console.log(`${name}: ${kb(total)} of JavaScript gzip in ${files.length} files, budget ${kb(BUDGET)}${bad ? '  OVER BUDGET' : ''}`);
  }
} finally {
  await browser.close();
  service.stop();
}
if (over) process.exit(1);
