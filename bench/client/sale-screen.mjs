#!/usr/bin/env node
// Sale screen speed with a large menu, beside a small one, in headless Chromium:
//   - menu answer → grid painted and the page free again (target ≤ 1000 ms)
//   - search keystroke → grid updated and painted, 95th percentile (target ≤ 50 ms)
//   - tile tap → cart updated, 95th percentile (target ≤ 16 ms, one frame)
// The page runs against the real self-host service, one per menu size, each seeded
// with `--seed demo --demo-menu-items N`. Run `npm run build` in client/ first.
// Usage: node bench/client/sale-screen.mjs [large=20000] [small=200]
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { clientDir, startService } from '../lib/service.mjs';

const require = createRequire(join(clientDir, 'package.json'));
const { chromium } = require('@playwright/test');

const LARGE = Number(process.argv[2] ?? 20000);
const SMALL = Number(process.argv[3] ?? 200);
const TARGET = { ready: 1000, keystroke: 50, tap: 16 };

const p95 = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)];
};

// Marks the moment the menu answer has arrived, before the client parses it.
const MARK_MENU_ANSWER = () => {
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    if (String(url).includes('/pos/menu-items')) this.addEventListener('load', () => performance.mark('menu-answer'));
    return open.call(this, method, url, ...rest);
  };
};

async function signIn(service) {
  const login = await fetch(`${service.base}/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: service.email, password: service.password }),
  });
  if (!login.ok) throw new Error(`sign-in failed: ${login.status}`);
  return (await login.json()).token;
}

async function measure(browser, service, size) {
  const token = await signIn(service);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'token', value: token, url: service.base }]);
  await context.addInitScript(MARK_MENU_ANSWER);
  const page = await context.newPage();
  await page.goto(`${service.base}/version.json`);
  await page.evaluate((base) => {
    const rec = (state) => JSON.stringify({ state, version: 0 });
    localStorage.clear();
    localStorage.setItem('pos-server-config', rec({ mode: 'self_host', customApiUrl: `${base}/`, authUrl: `${base}/signin`, uploadUrl: null, configured: true }));
    localStorage.setItem('pos-terminal-context', rec({ locationId: 1, terminalId: 1 }));
    localStorage.setItem('employee-session', rec({ employee: { id: '2', name: 'Bench', role: 'cashier', capabilities: {} }, isActive: true }));
  }, service.base);
  await page.goto(`${service.base}/`);
  await page.waitForFunction(() => performance.getEntriesByName('pos:menu-painted').length > 0, null, { timeout: 60000 });

  const ready = await page.evaluate(
    () =>
      new Promise((done) => {
        // Free again: a task queued now runs only once the work before it is over.
        setTimeout(() => {
          performance.mark('pos:interactive');
          const m = performance.measure('pos:menu-to-interactive', 'menu-answer', 'pos:interactive');
          const painted = performance.measure('pos:menu-to-paint', 'menu-answer', 'pos:menu-painted');
          done({ interactive: m.duration, painted: painted.duration, tiles: document.querySelectorAll('.product-tile').length });
        }, 0);
      }),
  );

  const keystrokes = await page.evaluate(async () => {
    const input = document.querySelector('.product-pane input[type="search"]');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const words = ['cream', 'matcha tart', 'sku-0123', 'lemon bun 1', 'desserts'];
    const times = [];
    for (const word of words) {
      const steps = [];
      for (let i = 1; i <= word.length; i++) steps.push(word.slice(0, i));
      for (let i = word.length - 1; i >= 0; i--) steps.push(word.slice(0, i));
      for (const value of steps) {
        await nextFrame();
        performance.mark('kbd');
        setValue.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await nextFrame();
        times.push(performance.measure('pos:search-keystroke', 'kbd').duration);
      }
    }
    return times;
  });

  const taps = await page.evaluate(async () => {
    const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const tiles = [...document.querySelectorAll('.product-tile:not(:disabled)')].slice(0, 12);
    const times = [];
    for (let round = 0; round < 5; round++) {
      for (const tile of tiles) {
        await nextFrame();
        const cart = document.querySelector('.cart-panel');
        let updated = null;
        // The cart's first change in the document, whenever React commits it.
        const observer = new MutationObserver(() => {
          updated ??= performance.measure('pos:tap-to-cart', 'tap').duration;
        });
        observer.observe(cart, { subtree: true, childList: true, characterData: true });
        performance.mark('tap');
        tile.click();
        await nextFrame();
        observer.disconnect();
        if (updated === null) throw new Error('the tap did not update the cart before the next frame');
        times.push(updated);
      }
    }
    return times;
  });
  await context.close();
  return { size, ...ready, keystroke: p95(keystrokes), keystrokeMax: Math.max(...keystrokes), tap: p95(taps), tapMax: Math.max(...taps) };
}

const [largeService, smallService] = await Promise.all([LARGE, SMALL].map((n) => startService({ extraArgs: ['--demo-menu-items', String(n)] })));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let failed = false;
try {
  // Small menu first, then the large one, then the small one again to warm both equally.
  await measure(browser, smallService, SMALL);
  const large = await measure(browser, largeService, LARGE);
  const small = await measure(browser, smallService, SMALL);

  const f = (v) => `${v.toFixed(1)} ms`.padStart(12);
  const row = (label, key, target) => {
    const bad = large[key] > target;
    failed ||= bad;
    console.log(`${label.padEnd(36)}${f(small[key])}${f(large[key])}   ≤ ${target} ms${bad ? '   MISSED' : ''}`);
  };
  console.log(`${''.padEnd(36)}${`${SMALL} items`.padStart(12)}${`${LARGE} items`.padStart(12)}   target`);
  row('menu answer → interactive', 'interactive', TARGET.ready);
  console.log(`${'  of which: menu answer → painted'.padEnd(36)}${f(small.painted)}${f(large.painted)}`);
  row('search keystroke → grid, p95', 'keystroke', TARGET.keystroke);
  console.log(`${'  slowest keystroke'.padEnd(36)}${f(small.keystrokeMax)}${f(large.keystrokeMax)}`);
  row('tile tap → cart, p95', 'tap', TARGET.tap);
  console.log(`${'  slowest tap'.padEnd(36)}${f(small.tapMax)}${f(large.tapMax)}`);
  console.log(`${'tiles in the document'.padEnd(36)}${String(small.tiles).padStart(12)}${String(large.tiles).padStart(12)}`);
} finally {
  await browser.close();
  largeService.stop();
  smallService.stop();
}
if (failed) process.exit(1);
