// The offline soak: sales rung up through the real client while the service is killed and
// restarted, the connection is cut and the page reloaded mid-replay; then the service's
// records are compared with what was rung up. The ringing-up steps live here once; a page
// driver (chromium.mjs, webkit.mjs) only knows how to click, type, run a script and reload.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import net from 'node:net';
import { signInDemoShop } from '../../scripts/lib/demo-shop.mjs';

// ---- seeded randomness and the plan ----------------------------------------------

/** mulberry32: small, fast, and the same sequence for the same seed everywhere. */
export function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (list) => list[int(0, list.length - 1)];
  return { next, int, pick };
}

// Items with no stock limit and no modifiers in the demo shop.
export const ITEMS = ['Espresso', 'Americano', 'Cappuccino', 'Latte', 'Mocha', 'Green Tea', 'Avocado Toast', 'Club Sandwich'];
// The grid draws only the tiles in view, so the cashier picks the category first.
const CATEGORY = { 'Green Tea': 'Tea', 'Avocado Toast': 'Breakfast', 'Club Sandwich': 'Sandwiches' };
const categoryOf = (name) => CATEGORY[name] ?? 'Coffee';

/**
 * What happens when: each outage (a SIGKILL or a cut) starts before or during one sale and ends
 * before a later one; some outages end with a reload while the outbox is being replayed, some
 * have a reload while the service is still away. Sales and drops are drawn from the same seed.
 */
export function makePlan({ seed, sales, kills, cuts, replayReloads, offlineReloads = 0, dropEvery = 25 }) {
  const r = rng(seed);
  const outages = [...Array(kills).fill('kill'), ...Array(cuts).fill('cut')];
  for (let i = outages.length - 1; i > 0; i--) {
    const j = r.int(0, i);
    [outages[i], outages[j]] = [outages[j], outages[i]];
  }
  // Spread the outages over the run, each in its own slot so they never overlap.
  const slot = Math.floor((sales - 2) / Math.max(1, outages.length));
  if (outages.length > 0 && slot < 5) throw new Error(`${sales} sales leave too little room for ${outages.length} outages`);
  const events = outages.map((kind, n) => {
    const from = 1 + n * slot;
    const length = r.int(2, Math.min(5, slot - 2));
    const start = from + r.int(0, slot - length - 1);
    return {
      kind,
      start,
      end: start + length,
      // 'idle': before the sale starts; 'confirm': this long after "Confirm Payment" is tapped.
      at: r.next() < 0.5 ? 'idle' : 'confirm',
      delayMs: r.int(0, 250),
      replayReload: false,
      offlineReload: null,
    };
  });
  const chosen = (count) => {
    const free = events.map((_, i) => i);
    const out = [];
    for (let k = 0; k < count && free.length > 0; k++) out.push(free.splice(r.int(0, free.length - 1), 1)[0]);
    return out;
  };
  // A reload mid-replay wants writes waiting: that outage starts between sales.
  for (const i of chosen(replayReloads)) Object.assign(events[i], { replayReload: true, at: 'idle' });
  for (const i of chosen(offlineReloads)) events[i].offlineReload = r.int(events[i].start + 1, events[i].end - 1);
  const saleList = Array.from({ length: sales }, (_, i) => {
    const lines = Array.from({ length: r.int(1, 3) }, () => r.pick(ITEMS));
    return { n: i, lines, tender: r.next() < 0.5 ? 'cash' : 'card', extraCash: r.int(0, 20) };
  });
  const drops = [];
  for (let at = dropEvery; at < sales; at += dropEvery) drops.push({ before: at, amount: r.int(1, 40) * 5 });
  return { seed, events, sales: saleList, drops, float: 200 };
}

export function describePlan(plan) {
  const ev = plan.events.map((e) => {
    const extra = [e.at === 'confirm' ? `+${e.delayMs}ms after confirm` : 'between sales'];
    if (e.replayReload) extra.push('reload mid-replay');
    if (e.offlineReload !== null) extra.push(`reload while away before sale ${e.offlineReload}`);
    return `  ${e.kind.padEnd(4)} sales ${e.start}..${e.end - 1} (${extra.join(', ')})`;
  });
  return [`seed ${plan.seed}: ${plan.sales.length} sales, ${plan.drops.length} drops, float ${plan.float}`, ...ev].join('\n');
}

// ---- the service and the line to it -------------------------------------------------

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** The real service on a fixed port and data directory, killed and started again at will. */
export class Service {
  constructor({ binary, port, dataDir, allowedOrigin, extraArgs = [] }) {
    Object.assign(this, { binary, port, dataDir, allowedOrigin, extraArgs });
    this.child = null;
    this.starts = 0;
    this.kills = 0;
  }

  get origin() {
    return `http://127.0.0.1:${this.port}`;
  }

  async start() {
    const args = ['--listen', `127.0.0.1:${this.port}`, '--data-dir', this.dataDir, '--seed', 'demo', '--hash-cost', 'minimal'];
    if (this.allowedOrigin) args.push('--allowed-origin', this.allowedOrigin);
    const child = spawn(this.binary, [...args, ...this.extraArgs], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.child = child;
    await new Promise((resolve, reject) => {
      let seen = '';
      const timer = setTimeout(() => reject(new Error(`service did not start:\n${seen}`)), 20_000);
      const onData = (c) => {
        seen += c.toString();
        if (/listening on /.test(seen)) {
          clearTimeout(timer);
          resolve();
        }
      };
      child.stdout.on('data', onData);
      child.stderr.on('data', (c) => (seen += c.toString()));
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`service exited with ${code}:\n${seen}`));
      });
    });
    this.starts += 1;
  }

  async stop(signal = 'SIGTERM') {
    const child = this.child;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((r) => child.once('exit', r));
    child.kill(signal);
    await gone;
    if (signal === 'SIGKILL') this.kills += 1;
  }
}

/**
 * A loopback TCP proxy between the page and the service. `cut()` resets every open connection
 * and every new one until `restore()`; the page sees what a pulled cable or a dead switch gives.
 */
export async function startProxy(targetPort) {
  const sockets = new Set();
  let cutOff = false;
  let cuts = 0;
  const server = net.createServer((client) => {
    if (cutOff) {
      client.resetAndDestroy();
      return;
    }
    const upstream = net.connect(targetPort, '127.0.0.1');
    sockets.add(client);
    sockets.add(upstream);
    const drop = () => {
      client.destroy();
      upstream.destroy();
      sockets.delete(client);
      sockets.delete(upstream);
    };
    client.on('error', drop);
    upstream.on('error', () => {
      // Nothing listening (the service is down): the page gets a reset, as from the service's host.
      if (!client.destroyed) client.resetAndDestroy();
      drop();
    });
    client.on('close', drop);
    upstream.on('close', drop);
    client.pipe(upstream);
    upstream.pipe(client);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    get cuts() {
      return cuts;
    },
    cut() {
      cutOff = true;
      cuts += 1;
      for (const s of sockets) s.resetAndDestroy();
      sockets.clear();
    },
    restore() {
      cutOff = false;
    },
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((r) => server.close(r));
    },
  };
}

// ---- the service's side: sign-in and the records to compare --------------------------

async function getJson(origin, path, auth) {
  const r = await fetch(origin + path, { headers: auth });
  if (!r.ok) throw new Error(`GET ${path}: ${r.status}`);
  return r.json();
}

const cents = (n) => Math.round(Number(n) * 100);

/** Orders, charges and cash movements on the service, through its API. */
export async function serviceRecords(origin, auth) {
  const orders = [];
  for (let page = 1; ; page++) {
    const body = await getJson(origin, `/pos/orders?page=${page}&page_size=100`, auth);
    orders.push(...body.orders);
    if (!body.has_more) break;
  }
  const { sessions } = await getJson(origin, '/pos/sessions?terminal_id=1', auth);
  const movements = [];
  for (const s of sessions) movements.push(...(await getJson(origin, `/pos/cash/movements?session_id=${s.id}`, auth)).movements);
  return { orders, sessions, movements };
}

/**
 * The comparison: every sale rung up is one paid order of its total and tender, every drop one
 * movement of its amount; nothing more on the service, nothing left waiting on the till.
 */
export function compare(rung, records, pending) {
  const bag = (list) => {
    const m = new Map();
    for (const k of list) m.set(k, (m.get(k) ?? 0) + 1);
    return m;
  };
  const diff = (want, got) => {
    const missing = [];
    const extra = [];
    for (const [k, n] of want) if ((got.get(k) ?? 0) < n) missing.push(`${k} ×${n - (got.get(k) ?? 0)}`);
    for (const [k, n] of got) if ((want.get(k) ?? 0) < n) extra.push(`${k} ×${n - (want.get(k) ?? 0)}`);
    return { missing, extra };
  };
  const paid = records.orders.filter((o) => o.status === 'paid');
  const unpaid = records.orders.filter((o) => o.status !== 'paid');
  const sales = diff(bag(rung.sales.map((s) => `${s.tender} ${s.cents}`)), bag(paid.map((o) => `${o.payment_method} ${cents(o.total)}`)));
  const drops = records.movements.filter((m) => m.type === 'drop');
  const dropDiff = diff(bag(rung.drops.map((d) => `drop ${d.cents}`)), bag(drops.map((m) => `drop ${cents(m.amount)}`)));
  const sum = (list, f) => list.reduce((a, x) => a + f(x), 0);
  const byTender = (t) => ({
    rung: sum(rung.sales.filter((s) => s.tender === t), (s) => s.cents),
    service: sum(paid.filter((o) => o.payment_method === t), (o) => cents(o.total)),
  });
  const session = records.sessions[0];
  const counts = {
    sales: { rung: rung.sales.length, serviceOrders: records.orders.length, paid: paid.length, unpaid: unpaid.length },
    cash: byTender('cash'),
    card: byTender('card'),
    drops: { rung: rung.drops.length, service: drops.length, rungCents: sum(rung.drops, (d) => d.cents), serviceCents: sum(drops, (m) => cents(m.amount)) },
    sessions: { service: records.sessions.length, cashSalesCents: session ? cents(session.cash_sales) : null, floatCents: session ? cents(session.opening_float) : null },
    pending,
  };
  const problems = [];
  if (sales.missing.length) problems.push(`lost sales: ${sales.missing.join(', ')}`);
  if (sales.extra.length) problems.push(`sales on the service beyond those rung up: ${sales.extra.join(', ')}`);
  if (unpaid.length) problems.push(`orders not paid: ${unpaid.map((o) => `#${o.number} ${o.status} ${o.total}`).join(', ')}`);
  if (dropDiff.missing.length) problems.push(`lost drops: ${dropDiff.missing.join(', ')}`);
  if (dropDiff.extra.length) problems.push(`drops beyond those made: ${dropDiff.extra.join(', ')}`);
  if (records.sessions.length !== 1) problems.push(`${records.sessions.length} register sessions, expected 1`);
  if (session && cents(session.cash_sales) !== counts.cash.rung) problems.push(`session cash sales ${session.cash_sales}, rung ${counts.cash.rung / 100}`);
  if (session && cents(session.opening_float) !== rung.floatCents) problems.push(`session float ${session.opening_float}, set ${rung.floatCents / 100}`);
  if (pending.outbox !== 0 || pending.parked !== 0) problems.push(`still waiting on the till: ${JSON.stringify(pending)}`);
  return { counts, problems, lost: sales.missing.length + dropDiff.missing.length, duplicated: sales.extra.length + dropDiff.extra.length };
}

export function formatCounts({ counts, lost, duplicated }) {
  const money = (c) => (c / 100).toFixed(2);
  return [
    `sales rung up ${counts.sales.rung}; service orders ${counts.sales.serviceOrders} (paid ${counts.sales.paid}, other ${counts.sales.unpaid})`,
    `cash ${money(counts.cash.rung)} rung / ${money(counts.cash.service)} service; card ${money(counts.card.rung)} rung / ${money(counts.card.service)} service`,
    `drops ${counts.drops.rung} rung (${money(counts.drops.rungCents)}) / ${counts.drops.service} service (${money(counts.drops.serviceCents)})`,
    `register sessions ${counts.sessions.service}, float ${counts.sessions.floatCents === null ? '-' : money(counts.sessions.floatCents)}, session cash sales ${counts.sessions.cashSalesCents === null ? '-' : money(counts.sessions.cashSalesCents)}`,
    `pending on the till: outbox ${counts.pending.outbox}, parked ${counts.pending.parked}`,
    `lost ${lost}, duplicated ${duplicated}`,
  ].join('\n');
}

// ---- the page's side ------------------------------------------------------------------

const xp = JSON.stringify;
export const X = {
  button: (text) => `//button[contains(normalize-space(.), ${xp(text)})]`,
  exactButton: (text) => `//button[normalize-space(.)=${xp(text)}]`,
  tile: (name) => `//*[contains(concat(' ', @class, ' '), ' product-tile ')][.//*[contains(@class, 'product-name')][normalize-space(.)=${xp(name)}]]`,
  category: (name) => `//button[contains(@class, 'pill-button')][normalize-space(.)=${xp(name)}]`,
  confirm: `//button[contains(@class, 'confirm-payment')]`,
  received: `//label[contains(., 'Amount received')]//input`,
  cashAmount: `//input[@aria-label='Amount']`,
  cashReason: `//input[@aria-label='Reason']`,
  rosterCard: (name) => `//button[contains(@class, 'roster-card')][contains(., ${xp(name)})]`,
  key: (d) => `//div[@class='keypad']/button[normalize-space(.)=${xp(d)}]`,
};

// Page scripts: plain function bodies, run by either driver (arguments in `arguments`).
export const PAGE = {
  where: `const h = [...document.querySelectorAll('h1')].map((e) => e.textContent);
    if (h.includes("Who's working?")) return 'roster';
    if (document.querySelector('.keypad')) return 'pin';
    if (h.includes('Order Placed')) return 'receipt';
    if (document.querySelector('.confirm-payment')) return 'payment';
    if (document.querySelector('.product-tile')) return 'sale';
    if (h.includes('Cash Drop / Paid Out')) return 'cash';
    return location.pathname;`,
  cartCount: `const raw = localStorage.getItem('pos-active-cart');
    return raw ? (JSON.parse(raw).state?.items ?? []).length : 0;`,
  confirmText: `const b = document.querySelector('.confirm-payment'); return b ? b.textContent : null;`,
  confirmEnabled: `const b = document.querySelector('.confirm-payment'); return !!b && !b.disabled;`,
  latestReceipt: `const raw = localStorage.getItem('pos-receipts');
    const r = raw ? JSON.parse(raw).state?.receipts?.[0] : null;
    return r ? { id: r.id, total: r.total, method: r.payments?.[0]?.method ?? null } : null;`,
  toasts: `return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent);`,
  /** Outbox (IndexedDB) and parked queues (local storage) of the till. */
  pending: `const parked = ['pos-offline-queue', 'pos-session-close-queue', 'pos-cash-movement-queue']
      .map((k) => { const raw = localStorage.getItem(k); return raw ? (JSON.parse(raw).state?.entries ?? []).length : 0; })
      .reduce((a, b) => a + b, 0);
    const outbox = await new Promise((resolve) => {
      const open = indexedDB.open('halvo-pos');
      open.onerror = () => resolve(-1);
      open.onsuccess = () => {
        const db = open.result;
        if (!db.objectStoreNames.contains('apiMutations')) { db.close(); resolve(0); return; }
        const req = db.transaction('apiMutations').objectStore('apiMutations').getAll();
        req.onsuccess = () => { db.close(); resolve(req.result); };
        req.onerror = () => { db.close(); resolve(-1); };
      };
    });
    if (!Array.isArray(outbox)) return { outbox, parked, stuck: [] };
    return { outbox: outbox.length, parked, stuck: outbox.filter((m) => m.refused || m.status === 'failed').map((m) => m.method + ' ' + m.url + ': ' + (m.lastError ?? '')) };`,
  /** What the till keeps on disk: rows per store of its database and the largest cached answer. */
  stores: `return await new Promise((resolve) => {
      const open = indexedDB.open('halvo-pos');
      open.onerror = () => resolve(null);
      open.onsuccess = () => {
        const db = open.result;
        const names = ['apiSnapshots', 'apiMutations', 'apiRequestLog', 'localIds'].filter((n) => db.objectStoreNames.contains(n));
        if (names.length === 0) { db.close(); resolve({}); return; }
        const tx = db.transaction(names);
        const out = {};
        let left = names.length;
        for (const n of names) {
          const req = n === 'apiSnapshots' ? tx.objectStore(n).getAll() : tx.objectStore(n).count();
          req.onsuccess = () => {
            if (n === 'apiSnapshots') {
              out[n] = req.result.length;
              const big = req.result.map((r) => [r.method + ' ' + r.url, JSON.stringify(r.responseBody ?? null).length]).sort((a, b) => b[1] - a[1])[0];
              out.largest = big ? big[0] + ' ' + Math.round(big[1] / 1024) + ' KiB' : '-';
            } else out[n] = req.result;
            if (--left === 0) { db.close(); resolve(out); }
          };
        }
      };
    });`,
  /**
   * Reloads the page the moment the replay is sending a queued write (or has taken some but not
   * all): the reload lands in the middle of the replay. Answers at once.
   */
  armReplayReload: `const before = arguments[0];
    const rows = () => new Promise((resolve) => {
      const open = indexedDB.open('halvo-pos');
      open.onerror = () => resolve(null);
      open.onsuccess = () => {
        const db = open.result;
        const req = db.transaction('apiMutations').objectStore('apiMutations').getAll();
        req.onsuccess = () => { db.close(); resolve(req.result); };
        req.onerror = () => { db.close(); resolve(null); };
      };
    });
    window.__soakReload = 'armed';
    window.addEventListener('halvo-local-first-changed', async () => {
      if (window.__soakReload !== 'armed') return;
      const now = await rows();
      if (!now || window.__soakReload !== 'armed') return;
      const sending = now.filter((m) => m.status === 'syncing').length;
      if (sending > 0 || (now.length < before && now.length > 0)) {
        window.__soakReload = 'fired';
        sessionStorage.setItem('soak-reloaded-with', now.length + ' (' + sending + ' being sent)');
        location.reload();
      }
    });
    return true;`,
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls a page script until it answers truthy. */
async function until(driver, script, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    let v;
    try {
      v = await driver.run(script);
    } catch {
      // between documents
    }
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out (${timeoutMs} ms) waiting for ${what ?? script}`);
    await sleep(100);
  }
}

const moneyIn = (text) => {
  const m = /\$([\d,]+\.\d{2})/.exec(text ?? '');
  return m ? Math.round(Number(m[1].replace(/,/g, '')) * 100) : null;
};

/**
 * Runs the plan through the page. `driver`: { run(script, ...args), runAsync(script, ...args),
 * click(xpath), type(xpath, text), clear(xpath), navigate(route), reload() }.
 * `line`: { kill(), restart(), cut(), restore() } for the outages. Returns what was rung up.
 */
export async function ringUp(driver, line, plan, { log = () => {}, pin = '1111', staffName = 'Maria Manager', stepTimeoutMs = 30_000, drainTimeoutMs = 180_000, onSale = () => {} } = {}) {
  const rung = { sales: [], drops: [], floatCents: Math.round(plan.float * 100), reloads: { midReplay: 0, whileAway: 0, missed: 0 }, pinSignIns: 0 };
  let inFlight = Promise.resolve();

  const where = async () => {
    try {
      return await driver.run(PAGE.where);
    } catch {
      return 'unknown';
    }
  };

  /** Back to a screen where selling can go on: the PIN screen is answered, the sale screen reached. */
  const settle = async (route = '/') => {
    const end = Date.now() + stepTimeoutMs * 2;
    for (;;) {
      const at = await where();
      if (at === 'roster') {
        await driver.click(X.rosterCard(staffName));
        continue;
      }
      if (at === 'pin') {
        for (const d of pin) await driver.click(X.key(d));
        rung.pinSignIns += 1;
        await until(driver, `return !document.querySelector('.keypad')`, stepTimeoutMs, 'the PIN to be taken');
        continue;
      }
      const path = await driver.run('return location.pathname').catch(() => null);
      if (path === route && (route !== '/' || at === 'sale')) return;
      if (Date.now() > end) throw new Error(`stuck on ${at} (${path}) on the way to ${route}`);
      if (path !== route) await driver.navigate(route);
      await sleep(200);
    }
  };

  const outage = async (ev) => {
    log(`${ev.kind} before sale ${ev.start}${ev.at === 'confirm' ? ` (+${ev.delayMs} ms after confirm)` : ''}`);
    if (ev.kind === 'kill') await line.kill();
    else line.cut();
  };
  const recover = async (ev) => {
    const waiting = await driver.runAsync(PAGE.pending);
    const before = waiting.outbox;
    if (ev.replayReload && before >= 1) await driver.run(PAGE.armReplayReload, before);
    if (ev.kind === 'kill') await line.restart();
    else line.restore();
    log(`${ev.kind === 'kill' ? 'restarted' : 'restored'} before sale ${ev.end}, waiting: outbox ${before}, parked ${waiting.parked}`);
    if (!ev.replayReload) return;
    if (before < 1) {
      rung.reloads.missed += 1;
      return;
    }
    // The till notices on its own back-off timer; the next write it sends kicks the replay too.
    const end = Date.now() + 40_000;
    for (;;) {
      const state = await driver.run(`return window.__soakReload ?? 'reloaded'`).catch(() => 'between');
      if (state === 'reloaded' || state === 'between') break;
      if (Date.now() > end) {
        rung.reloads.missed += 1;
        log('the replay did not start in 40 s; no reload');
        return;
      }
      await sleep(50);
    }
    await until(driver, `return document.readyState === 'complete' && sessionStorage.getItem('soak-reloaded-with')`, stepTimeoutMs, 'the reload');
    const left = await driver.run(`const v = sessionStorage.getItem('soak-reloaded-with'); sessionStorage.removeItem('soak-reloaded-with'); return v;`);
    rung.reloads.midReplay += 1;
    log(`reloaded mid-replay with ${left} of ${before} writes still waiting`);
  };

  /** A step the PIN screen cut short (the service forgot the staff session) goes again once signed in. */
  const withPinPrompts = async (what, step) => {
    for (let attempt = 1; ; attempt++) {
      const done = rung.sales.length + rung.drops.length;
      try {
        return await step();
      } catch (err) {
        const at = await where();
        if (attempt >= 3 || (at !== 'roster' && at !== 'pin')) {
          const seen = await driver
            .run(`return location.pathname + ' | ' + document.body.innerText.replace(/\\s+/g, ' ').slice(0, 600)`)
            .catch(() => 'no page');
          log(`${what} failed on ${at}: ${seen}`);
          throw err;
        }
        if (rung.sales.length + rung.drops.length !== done) {
          // Counted already; only the way back to the sale screen was cut short.
          await settle('/');
          return undefined;
        }
        log(`${what}: the PIN screen came up (${err.message}); signing in and going on`);
      }
    }
  };

  const drop = async (d) => {
    await settle('/cash-drop');
    await until(driver, `return [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Cash Drop / Paid Out')`, stepTimeoutMs, 'the cash screen');
    await driver.click(X.exactButton('drop'));
    await driver.type(X.cashAmount, String(d.amount));
    await driver.type(X.cashReason, 'soak drop');
    await driver.click(X.exactButton('Record'));
    await until(driver, `return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => /Cash drop recorded/.test(t.textContent))`, stepTimeoutMs, 'the drop to be recorded');
    rung.drops.push({ cents: d.amount * 100 });
  };

  const sale = async (s, ev) => {
    await settle('/');
    // A sale begun before a PIN prompt interrupted it goes on with the cart it has.
    const inCart = await driver.run(`return (JSON.parse(localStorage.getItem('pos-active-cart') ?? '{}').state?.items ?? []).reduce((a, l) => a + l.quantity, 0)`);
    if (inCart > s.lines.length) throw new Error(`sale ${s.n}: ${inCart} items in the cart at the start`);
    for (const name of s.lines.slice(inCart)) {
      await driver.click(X.category(categoryOf(name)));
      await driver.click(X.tile(name));
    }
    await until(driver, `return (JSON.parse(localStorage.getItem('pos-active-cart') ?? '{}').state?.items ?? []).reduce((a, l) => a + l.quantity, 0) === ${s.lines.length}`, stepTimeoutMs, 'the cart');
    await driver.click(X.button('Charge '));
    await until(driver, PAGE.confirmText, stepTimeoutMs, 'the payment screen');
    await driver.click(X.exactButton(s.tender === 'cash' ? 'Cash' : 'Card'));
    const total = moneyIn(await driver.run(PAGE.confirmText));
    if (total === null) throw new Error(`sale ${s.n}: no total on the payment screen`);
    const cash = String((Math.ceil(total / 100) + s.extraCash).toFixed(2));
    for (let attempt = 1; ; attempt++) {
      if (s.tender === 'cash') await driver.type(X.received, cash);
      try {
        await until(driver, PAGE.confirmEnabled, attempt < 3 ? 5000 : stepTimeoutMs, 'Confirm Payment to be enabled');
        break;
      } catch (err) {
        if (attempt >= 3) throw err;
        // Seen once in a long run: the amount typed was gone a moment later. The cashier types it again.
        const state = await driver.run(`const i = document.querySelector('.cash-tender input'); return [document.querySelector('.tender.active')?.textContent ?? null, i ? i.value : null];`).catch(() => null);
        log(`sale ${s.n}: Confirm Payment stayed off (tender, amount field: ${JSON.stringify(state)}); again`);
        rung.retyped = (rung.retyped ?? 0) + 1;
        await driver.click(X.exactButton(s.tender === 'cash' ? 'Cash' : 'Card'));
      }
    }
    const before = await driver.run(PAGE.latestReceipt);
    for (let attempt = 1; ; attempt++) {
      await driver.click(X.confirm);
      if (ev) {
        const now = ev;
        inFlight = sleep(now.delayMs).then(() => outage(now));
        ev = null;
      }
      const end = Date.now() + stepTimeoutMs;
      let r = null;
      for (;;) {
        r = await driver.run(PAGE.latestReceipt).catch(() => null);
        if (r && r.id !== before?.id) break;
        const failed = (await driver.run(PAGE.toasts).catch(() => [])).some((t) => /Payment failed/.test(t));
        const enabled = await driver.run(PAGE.confirmEnabled).catch(() => false);
        if (failed && enabled) break;
        if (Date.now() > end) throw new Error(`sale ${s.n}: no receipt after confirming`);
        await sleep(50);
      }
      if (r && r.id !== before?.id) {
        if (Math.round(r.total * 100) !== total) throw new Error(`sale ${s.n}: receipt total ${r.total}, screen ${total / 100}`);
        rung.sales.push({ n: s.n, tender: s.tender, cents: total, queued: false });
        break;
      }
      // The service answered with an error: the cart is kept and the cashier taps again.
      if (attempt >= 5) throw new Error(`sale ${s.n}: payment failed ${attempt} times`);
      log(`sale ${s.n}: payment failed, tapping again`);
      await sleep(1000);
    }
    await inFlight;
    await until(driver, `return [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Order Placed')`, stepTimeoutMs, 'the receipt screen');
    await driver.click(X.button('New Order'));
  };

  // The shift opens with a float, while the service is there.
  await settle('/cash-drop');
  await until(driver, `return [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Cash Drop / Paid Out')`, stepTimeoutMs, 'the cash screen');
  await driver.click(X.exactButton('float'));
  await driver.type(X.cashAmount, String(plan.float));
  await driver.click(X.exactButton('Record'));
  await until(driver, `return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => /Register session opened on the service/.test(t.textContent))`, stepTimeoutMs, 'the register session');

  const started = Date.now();
  for (const s of plan.sales) {
    for (const ev of plan.events) {
      if (ev.end === s.n) await recover(ev);
      if (ev.offlineReload === s.n) {
        log(`reload while away before sale ${s.n}`);
        await driver.reload();
        rung.reloads.whileAway += 1;
      }
    }
    for (const d of plan.drops) if (d.before === s.n) await withPinPrompts(`drop before sale ${s.n}`, () => drop(d));
    const ev = plan.events.find((e) => e.start === s.n);
    if (ev && ev.at === 'idle') await outage(ev);
    await withPinPrompts(`sale ${s.n}`, () => sale(s, ev && ev.at === 'confirm' ? ev : null));
    await onSale(s.n + 1);
    if ((s.n + 1) % 50 === 0) log(`${s.n + 1} sales, ${((Date.now() - started) / (s.n + 1)).toFixed(0)} ms each`);
  }
  // An outage still open at the end ends now.
  for (const ev of plan.events) if (ev.end >= plan.sales.length) await recover(ev);
  // Then the till is left to catch up on its own, signed in whenever it asks.
  const end = Date.now() + drainTimeoutMs;
  let pending = null;
  for (;;) {
    await settle('/');
    pending = await driver.runAsync(PAGE.pending).catch(() => pending);
    if (pending && pending.outbox === 0 && pending.parked === 0) break;
    if (Date.now() > end) {
      log(`still waiting after ${drainTimeoutMs} ms: ${JSON.stringify(pending)}`);
      break;
    }
    await sleep(1000);
  }
  rung.drainMs = Date.now() - (end - drainTimeoutMs);
  return { rung, pending: { outbox: pending?.outbox ?? -1, parked: pending?.parked ?? -1, stuck: pending?.stuck ?? [] } };
}

/**
 * The service on a data directory of its own, the proxy in front of it, the owner's sign-in and
 * the outage switches. The page is to talk to `apiOrigin` (the proxy).
 */
export async function startRig({ binary, dataDir, allowedOrigin }) {
  mkdirSync(dataDir, { recursive: true });
  const service = new Service({ binary, port: await freePort(), dataDir, allowedOrigin });
  await service.start();
  const proxy = await startProxy(service.port);
  const signIn = await signInDemoShop(service.origin);
  const line = {
    kill: () => service.stop('SIGKILL'),
    restart: () => service.start(),
    cut: () => proxy.cut(),
    restore: () => proxy.restore(),
  };
  return {
    service,
    proxy,
    line,
    ...signIn,
    apiOrigin: `http://127.0.0.1:${proxy.port}`,
    async records() {
      return serviceRecords(service.origin, signIn.auth);
    },
    async stop() {
      await proxy.close();
      await service.stop();
    },
  };
}

/** Local storage of a till bound to the demo shop's first register with the manager at it. */
export function tillStorage(rig, extraSettings = {}) {
  const record = (state) => JSON.stringify({ state, version: 0 });
  const { manager } = rig;
  return {
    'pos-server-config': record({ mode: 'self_host', customApiUrl: `${rig.apiOrigin}/`, authUrl: `${rig.apiOrigin}/signin`, uploadUrl: null, configured: true }),
    'pos-terminal-context': record({ locationId: 1, terminalId: 1 }),
    'employee-session': record({
      employee: { id: String(manager.user_id), posUserId: String(manager.user_id), locationId: 1, name: 'Maria Manager', role: 'manager', capabilities: {} },
      isActive: true,
      staffSession: rig.staffSession,
    }),
    'pos-settings': record({ businessProfile: 'retail', autoLogoutMinutes: 0, ...extraSettings }),
    // The register open, so the cash sales are not asked for a float first.
    'pos-cash-drawer': record({ openingFloat: 0, movements: [], opened: true }),
  };
}

export const SEED_STORAGE = `localStorage.clear();
  for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);
  document.cookie = 'token=' + arguments[1] + '; path=/; max-age=86400';
  return true;`;
