#!/usr/bin/env node
// Cash sale speed at the till, in headless Chromium against the real self-host service:
//   tap "Confirm Payment" → last receipt byte at a loopback printer, 95th percentile over
//   N cash sales (target ≤ 150 ms), printed beside the service's bare createOrder + charge
//   round trip measured in the same run.
// The host's bridge is faked in the page: print_receipt hands the receipt to this script,
// which renders a small ESC/POS stream and writes it to a TCP listener on 127.0.0.1, the
// way the host writes to a network printer. Run `npm run build` in client/ first.
// Usage: node bench/client-payment/payment.mjs [sales=200]
import { createRequire } from 'node:module';
import { connect, createServer } from 'node:net';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { clientDir, startService } from '../lib/service.mjs';

const require = createRequire(join(clientDir, 'package.json'));
const { chromium } = require('@playwright/test');

const SALES = Number(process.argv[2] ?? 200);
const TARGET_MS = 150;
const now = () => performance.timeOrigin + performance.now();

// The printer: counts bytes per connection and notes when the last one arrived.
function startPrinter() {
  const arrivals = [];
  let waiting = null;
  const server = createServer((socket) => {
    let bytes = 0;
    let last = 0;
    socket.on('data', (chunk) => {
      bytes += chunk.length;
      last = now();
    });
    socket.on('end', () => {
      const arrival = { bytes, last };
      if (waiting) {
        waiting(arrival);
        waiting = null;
      } else arrivals.push(arrival);
      socket.end();
    });
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () =>
      ok({
        port: server.address().port,
        next: () => (arrivals.length ? Promise.resolve(arrivals.shift()) : new Promise((r) => (waiting = r))),
        close: () => server.close(),
      }),
    ),
  );
}

// A 42-column receipt with the drawer kick at its end, as a thermal printer gets it.
function render(receipt) {
  const ESC = 0x1b;
  const GS = 0x1d;
  const row = (left, right) => `${left.slice(0, 42 - right.length - 1).padEnd(42 - right.length)}${right}\n`;
  let text = `${receipt.business_name}\nOrder ${receipt.order_number}\n${'-'.repeat(42)}\n`;
  for (const item of receipt.items) text += row(`${item.quantity} x ${item.name}`, item.total.toFixed(2));
  text += `${'-'.repeat(42)}\n`;
  text += row('Subtotal', receipt.subtotal.toFixed(2)) + row('Tax', receipt.tax_amount.toFixed(2)) + row('TOTAL', receipt.total.toFixed(2));
  text += row(`Paid (${receipt.payment_method})`, receipt.amount_paid.toFixed(2)) + row('Change', receipt.change_due.toFixed(2));
  const parts = [Buffer.from([ESC, 0x40]), Buffer.from(text, 'utf8'), Buffer.from([0x0a, 0x0a, 0x0a, GS, 0x56, 0x00])];
  if (receipt.open_drawer) parts.push(Buffer.from([ESC, 0x70, receipt.drawer_pin === 5 ? 1 : 0, 0x19, 0xfa]));
  return Buffer.concat(parts);
}

function sendToPrinter(config, receipt) {
  return new Promise((ok, fail) => {
    const socket = connect({ host: config.target, port: config.port }, () => socket.end(render(receipt)));
    socket.on('error', fail);
    socket.on('close', () => ok('Receipt printed'));
  });
}

const FAKE_HOST = () => {
  window.__HALVO_HOST__ = {
    invoke: async (command, args) => {
      if (command === 'print_receipt') {
        window.__benchPrintAt = performance.timeOrigin + performance.now();
        return window.benchPrint(JSON.stringify(args));
      }
      if (command.startsWith('open_cash_drawer')) return 'Drawer opened';
      return null;
    },
    transformCallback: () => 1,
    unregisterCallback: () => undefined,
    serviceUrl: null,
  };
};

async function signIn(service) {
  const res = await fetch(`${service.base}/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: service.email, password: service.password }),
  });
  if (!res.ok) throw new Error(`sign-in failed: ${res.status}`);
  return (await res.json()).token;
}

const p95 = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)];
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function tillSales(browser, service, printer, token) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'token', value: token, url: service.base }]);
  await context.addInitScript(FAKE_HOST);
  await context.exposeFunction('benchPrint', async (json) => {
    const { config, receipt } = JSON.parse(json);
    return sendToPrinter(config, receipt);
  });
  const page = await context.newPage();
  await page.goto(`${service.base}/version.json`);
  await page.evaluate(
    ({ base, port }) => {
      const rec = (state) => JSON.stringify({ state, version: 0 });
      localStorage.clear();
      localStorage.setItem('pos-server-config', rec({ mode: 'self_host', customApiUrl: `${base}/`, authUrl: `${base}/signin`, uploadUrl: null, configured: true }));
      localStorage.setItem('pos-terminal-context', rec({ locationId: 1, terminalId: 1 }));
      localStorage.setItem('employee-session', rec({ employee: { id: '2', name: 'Bench', role: 'cashier', capabilities: {} }, isActive: true }));
      // The register open, so the cash sales are not asked for a float first.
      localStorage.setItem('pos-cash-drawer', rec({ openingFloat: 0, movements: [], opened: true }));
      localStorage.setItem(
        'pos-settings',
        rec({ businessProfile: 'retail', printer: { transport: 'network', name: '', networkHost: '127.0.0.1', networkPort: port, cashDrawerKick: true, drawerPin: 2, serialPort: '', serialBaudRate: 9600, copies: 1 } }),
      );
    },
    { base: service.base, port: printer.port },
  );
  await page.goto(`${service.base}/`);
  const tile = page.locator('.product-tile').first();
  const times = [];
  const toPrint = [];
  const steps = [];
  let bytes = 0;
  for (let i = 0; i < SALES; i++) {
    await tile.click();
    await page.getByRole('button', { name: /^Charge / }).click();
    await page.getByRole('button', { name: 'Cash', exact: true }).click();
    await page.getByLabel('Amount received').fill('1000');
    const confirm = page.getByRole('button', { name: /^Confirm Payment/ });
    await confirm.waitFor();
    await page.waitForFunction(() => !document.querySelector('.confirm-payment')?.hasAttribute('disabled'));
    const tapped = await page.evaluate(() => {
      const at = performance.timeOrigin + performance.now();
      document.querySelector('.confirm-payment').click();
      return at;
    });
    const arrival = await printer.next();
    times.push(arrival.last - tapped);
    const marks = await page.evaluate(() => {
      const at = (n) => performance.timeOrigin + (performance.getEntriesByName(n).pop()?.startTime ?? NaN);
      const out = { start: at('pos:pay-start'), created: at('pos:pay-created'), charged: at('pos:pay-charged'), stored: at('pos:pay-stored'), print: window.__benchPrintAt };
      performance.clearMarks();
      return out;
    });
    toPrint.push(marks.print - tapped);
    steps.push({ start: marks.start - tapped, create: marks.created - marks.start, charge: marks.charged - marks.created, store: marks.stored - marks.charged, toPrint: marks.print - marks.stored });
    bytes = arrival.bytes;
    await page.waitForURL(`${service.base}/receipt`);
    await page.getByRole('button', { name: 'New Order' }).click();
    await page.waitForURL(`${service.base}/`);
  }
  const queued = await page.evaluate(() => JSON.parse(localStorage.getItem('pos-offline-queue') ?? '{"state":{"entries":[]}}').state.entries.length);
  await context.close();
  return { times, toPrint, steps, bytes, queued };
}

async function bareRoundTrips(service, token, count) {
  const headers = { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` };
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = now();
    const created = await fetch(`${service.base}/pos/orders`, {
      method: 'POST',
      headers: { ...headers, 'Idempotency-Key': `bench-order-${i}-${start}` },
      body: JSON.stringify({ location_id: 1, type: 'takeaway', payment_method: 'cash', items: [{ menu_item_id: 1, name: 'Bench', quantity: 1, unit_price: 2.5 }] }),
    });
    if (!created.ok) throw new Error(`createOrder answered ${created.status}`);
    const order = await created.json();
    const id = order.id ?? order.order_id ?? order.order?.id;
    const charged = await fetch(`${service.base}/pos/orders/${id}/payment`, {
      method: 'POST',
      headers: { ...headers, 'Idempotency-Key': `bench-charge-${i}-${start}` },
      body: JSON.stringify({ payment_method: 'cash', amount_paid: order.total ?? 2.5 }),
    });
    if (!charged.ok) throw new Error(`chargeOrder answered ${charged.status}`);
    await charged.arrayBuffer();
    times.push(now() - start);
  }
  return times;
}

const service = await startService({ tag: 'bench-pay' });
const printer = await startPrinter();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let failed = false;
try {
  const token = await signIn(service);
  const till = await tillSales(browser, service, printer, token);
  const bare = await bareRoundTrips(service, token, SALES);
  const f = (v) => `${v.toFixed(1)} ms`.padStart(12);
  console.log(`${''.padEnd(48)}${'median'.padStart(12)}${'p95'.padStart(12)}${'max'.padStart(12)}   target`);
  const bad = p95(till.times) > TARGET_MS;
  failed = bad || till.queued > 0;
  console.log(`${`Confirm Payment → last receipt byte (${SALES})`.padEnd(48)}${f(median(till.times))}${f(p95(till.times))}${f(Math.max(...till.times))}   ≤ ${TARGET_MS} ms${bad ? '   MISSED' : ''}`);
  console.log(`${'  of which: tap → print command called'.padEnd(48)}${f(median(till.toPrint))}${f(p95(till.toPrint))}${f(Math.max(...till.toPrint))}`);
  for (const key of ['start', 'create', 'charge', 'store', 'toPrint']) {
    const v = till.steps.map((x) => x[key]).filter(Number.isFinite);
    if (v.length) console.log(`${`    ${key}`.padEnd(48)}${f(median(v))}${f(p95(v))}${f(Math.max(...v))}`);
  }
  console.log(`${`service createOrder + charge alone (${SALES})`.padEnd(48)}${f(median(bare))}${f(p95(bare))}${f(Math.max(...bare))}`);
  console.log(`receipt bytes per sale: ${till.bytes}; sales left queued offline: ${till.queued}`);
} finally {
  await browser.close();
  printer.close();
  service.stop();
}
if (failed) process.exit(1);
