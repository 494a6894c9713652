#!/usr/bin/env node
// The offline soak, long form. See README.md.
//   node bench/offline-soak/run.mjs [--backend chromium|host] [--sales 1000] [--seed N]
// The host backend needs a display: scripts/with-display.sh node bench/offline-soak/run.mjs --backend host
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { compare, describePlan, formatCounts, makePlan, PAGE, ringUp, SEED_STORAGE, startRig, tillStorage } from './soak.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { values: opt } = parseArgs({
  options: {
    backend: { type: 'string', default: 'chromium' },
    sales: { type: 'string', default: '1000' },
    seed: { type: 'string' },
    kills: { type: 'string' },
    cuts: { type: 'string' },
    'replay-reloads': { type: 'string' },
    'offline-reloads': { type: 'string' },
    'drop-every': { type: 'string', default: '25' },
    'sample-every': { type: 'string', default: '50' },
    rest: { type: 'string', default: '10' },
    server: { type: 'string', default: process.env.HALVO_SERVER_BIN ?? path.join(root, 'build/bin/halvo-pos-server') },
  },
});
const sales = Number(opt.sales);
const every = Number(opt['sample-every']);
const seed = opt.seed !== undefined ? Number(opt.seed) : Math.floor(Math.random() * 2 ** 31);
const count = (v, d) => (v === undefined ? d : Number(v));
const plan = makePlan({
  seed,
  sales,
  kills: count(opt.kills, Math.max(2, Math.round(sales / 50))),
  cuts: count(opt.cuts, Math.max(1, Math.round(sales / 60))),
  replayReloads: count(opt['replay-reloads'], Math.max(1, Math.round(sales / 100))),
  offlineReloads: count(opt['offline-reloads'], Math.max(1, Math.round(sales / 150))),
  dropEvery: Number(opt['drop-every']),
});
console.log(`backend ${opt.backend}`);
console.log(describePlan(plan));

const t0 = Date.now();
const log = (line) => console.log(`${((Date.now() - t0) / 1000).toFixed(1).padStart(7)}s ${line}`);
const cleanup = [];
const work = mkdtempSync(path.join(tmpdir(), 'halvo-soak-'));
cleanup.push(() => rmSync(work, { recursive: true, force: true }));

// ---- the host's memory ---------------------------------------------------------------

/** Proportional set size, in kB, of the program and every process below it. */
function treePss(binary) {
  const parents = new Map();
  let top = null;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (readlinkSync(`/proc/${pid}/exe`) === binary) top = pid;
    } catch {
      // gone, or not ours to read
    }
  }
  if (top === null) throw new Error(`${binary} is not running`);
  const tree = [top];
  for (let i = 0; i < tree.length; i++) for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  const parts = tree.flatMap((pid) => {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (f) => Number(new RegExp(`^${f}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
      // Files: pages of the libraries' code and of mapped files, clean and shared; the rest is the
      // process's own memory (its heaps, and buffers shared with the other processes).
      return [{ pid, name, kb: field('Pss'), fileKb: field('Pss_File') }];
    } catch {
      return []; // ended meanwhile (a short-lived helper)
    }
  });
  const sum = (f) => parts.reduce((a, p) => a + p[f], 0);
  return { kb: sum('kb'), fileKb: sum('fileKb'), parts };
}
const mib = (kb) => `${(kb / 1024).toFixed(1)} MiB`;
const showPss = (label, p) =>
  log(`PSS ${label}: ${mib(p.kb)} (${p.parts.map((x) => `${x.name} ${mib(x.kb)}`).join(', ')}; own memory ${mib(p.kb - p.fileKb)}, library and file pages ${mib(p.fileKb)})`);

// ---- the two backends ------------------------------------------------------------------

async function chromium() {
  // A copy: a rebuild of the client during the run must not change the page under it.
  const site = path.join(work, 'site');
  cpSync(path.join(root, 'client/dist'), site, { recursive: true });
  const pageServer = spawn(process.execPath, [path.join(root, 'client/e2e/static-server.mjs'), '0', site], { stdio: ['ignore', 'pipe', 'ignore'] });
  cleanup.push(() => pageServer.kill());
  const pageBase = await new Promise((ok) => pageServer.stdout.on('data', (c) => {
    const m = /static on (http:\/\/127\.0\.0\.1:\d+)/.exec(c.toString());
    if (m) ok(m[1]);
  }));
  const rig = await startRig({ binary: opt.server, dataDir: path.join(work, 'data'), allowedOrigin: pageBase });
  cleanup.unshift(() => rig.stop());
  const { chromium: browserType } = createRequire(path.join(root, 'client/package.json'))('@playwright/test');
  const browser = await browserType.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  cleanup.unshift(() => browser.close());
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'token', value: rig.token, url: pageBase }]);
  const page = await context.newPage();
  await page.goto(`${pageBase}/version.json`);
  await page.evaluate(`(function () { ${SEED_STORAGE} }).apply(null, ${JSON.stringify([tillStorage(rig), rig.token])})`);
  await page.goto(`${pageBase}/`);
  const { chromiumDriver } = await import('./chromium.mjs');
  // The page's own figures after a full collection: what the page holds, not what it has yet to free.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics: list } = await cdp.send('Performance.getMetrics');
    const m = Object.fromEntries(list.map((x) => [x.name, x.value]));
    return `JS heap ${(m.JSHeapUsedSize / 2 ** 20).toFixed(1)} MiB, DOM nodes ${m.Nodes}, listeners ${m.JSEventListeners}, documents ${m.Documents}`;
  };
  return { rig, driver: chromiumDriver(page, pageBase), metrics };
}

/** A network receipt printer on loopback that takes every receipt and counts them. */
function printer() {
  let printed = 0;
  const server = net.createServer((s) => {
    s.on('error', () => {});
    s.on('data', () => {});
    s.on('end', () => {
      printed += 1;
      s.end();
    });
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ port: server.address().port, printed: () => printed, close: () => server.close() })));
}

async function host() {
  process.env.HALVO_BIN_DIR ??= path.join(root, 'build/bin');
  const { automationBinary, privateProfileEnv, startDriver, goTo } = await import('../../native/tests/host/support.mjs');
  const { WebDriver } = await import('../../native/tests/host/webdriver.mjs');
  const { webkitDriver } = await import('./webkit.mjs');
  const rig = await startRig({ binary: opt.server, dataDir: path.join(work, 'data') });
  cleanup.unshift(() => rig.stop());
  const device = await printer();
  cleanup.push(() => device.close());
  const wd = await startDriver(privateProfileEnv());
  cleanup.push(() => wd.process.kill());
  const driver = new WebDriver(`http://127.0.0.1:${wd.port}`);
  await driver.start(automationBinary);
  cleanup.unshift(() => driver.stop().catch(() => {}));
  await driver.waitFor('return document.readyState === "complete" && location.href.startsWith("halvo://localhost/")', 30_000);
  const settings = {
    business: { name: 'Halvo Demo Cafe', address: '', phone: '' },
    printer: { transport: 'network', name: '', serialPort: '', serialBaudRate: 9600, networkHost: '127.0.0.1', networkPort: device.port, copies: 1, cashDrawerKick: true, drawerPin: 2 },
  };
  await driver.run(SEED_STORAGE, tillStorage(rig, settings), rig.token);
  await goTo(driver, '/');
  return { rig, driver: webkitDriver(driver), pss: () => treePss(automationBinary), printed: device.printed };
}

// ---- the run ------------------------------------------------------------------------------

// Stopped early: the service, the browser or the window and the driver still go.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, async () => {
    console.log(`\n${signal}: stopping`);
    for (const f of cleanup) await Promise.resolve().then(f).catch(() => {});
    process.exit(130);
  });
}

let failed = false;
let driverRef = null;
try {
  const { rig, driver, pss, printed, metrics } = opt.backend === 'host' ? await host() : await chromium();
  driverRef = driver;
  const samples = [];
  const sample = async (label) => {
    if (metrics) log(`page ${label}: ${await metrics()}`);
    log(`database ${label}: ${JSON.stringify(await driverRef.runAsync(PAGE.stores).catch((e) => e.message))}`);
    if (!pss) return;
    const p = pss();
    samples.push({ label, kb: p.kb, ownKb: p.kb - p.fileKb });
    showPss(label, p);
  };
  // The start and the end are read with the till idle on the sale screen for a few seconds, as
  // between customers; the samples in between are taken right after a sale.
  const atRest = () => new Promise((r) => setTimeout(r, Number(opt.rest) * 1000));
  await atRest();
  await sample('at the start');
  const { rung, pending } = await ringUp(driver, rig.line, plan, {
    log,
    drainTimeoutMs: 300_000,
    onSale: async (n) => {
      if (n === 10 || n % every === 0) await sample(`after ${n} sales`);
    },
  });
  log(`rung up; the till had nothing pending ${rung.drainMs} ms after the last sale`);
  await atRest();
  await sample('at the end');
  const result = compare(rung, await rig.records(), pending);
  console.log(`\nservice killed ${rig.service.kills}× (started ${rig.service.starts}×), line cut ${rig.proxy.cuts}×, reloads mid-replay ${rung.reloads.midReplay} (missed ${rung.reloads.missed}), reloads while away ${rung.reloads.whileAway}, PIN sign-ins ${rung.pinSignIns}`);
  if (printed) console.log(`receipts printed ${printed()}`);
  console.log(formatCounts(result));
  if (samples.length >= 2) {
    const [first, last] = [samples[0], samples[samples.length - 1]];
    const warm = samples.find((s) => s.label === 'after 10 sales');
    const growth = (a, b) => `${(((b - a) / a) * 100).toFixed(1)} %`;
    console.log(`PSS start ${mib(first.kb)}, end ${mib(last.kb)}: ${growth(first.kb, last.kb)}` +
      (warm ? `; from ${mib(warm.kb)} after 10 sales: ${growth(warm.kb, last.kb)}` : ''));
    console.log(`own memory (PSS without library and file pages) start ${mib(first.ownKb)}, end ${mib(last.ownKb)}: ${growth(first.ownKb, last.ownKb)}`);
  }
  if (result.problems.length) {
    failed = true;
    console.log(`\nPROBLEMS:\n  ${result.problems.join('\n  ')}`);
  }
  console.log(`\n${plan.sales.length} sales in ${((Date.now() - t0) / 60000).toFixed(1)} min`);
} catch (err) {
  failed = true;
  console.error(err);
} finally {
  for (const f of cleanup) await Promise.resolve().then(f).catch(() => {});
}
process.exit(failed ? 1 : 0);
