// What every host test file needs: where the programs are, a private user
// profile for the window, and free loopback ports.
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import net from 'node:net';
import path from 'node:path';
import { signInDemoShop } from '../../../scripts/lib/demo-shop.mjs';

export const binDir = process.env.HALVO_BIN_DIR;
export const automationBinary = path.join(binDir, 'halvo-pos-automation');
export const artifacts = process.env.HALVO_ARTIFACTS ?? mkdtempSync(path.join(tmpdir(), 'halvo-host-'));

// A fresh home: the window's cookies, storage and caches start empty and stay apart.
export function privateProfileEnv() {
  const home = mkdtempSync(path.join(tmpdir(), 'halvo-home-'));
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    // A service set up for this machine's till must not leak into the tests.
    HALVO_SERVICE_URL: '',
  };
}

export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A device on loopback that keeps what each connection sent; `answer` may
// reply to what arrives (a printer answering a status request).
export function listener({ host = '127.0.0.1', port = 0, answer } = {}) {
  const received = [];
  let wake = () => {};
  const server = net.createServer((socket) => {
    const chunks = [];
    socket.on('error', () => {});
    socket.on('data', (c) => {
      chunks.push(c);
      const reply = answer?.(c);
      if (reply) socket.write(reply);
    });
    socket.on('end', () => {
      received.push(Buffer.concat(chunks));
      socket.end();
      wake();
    });
  });
  const next = async (count, timeoutMs = 15000) => {
    const until = Date.now() + timeoutMs;
    while (received.length < count) {
      if (Date.now() > until) throw new Error(`${received.length} of ${count} connections ended at ${host}:${server.address().port}`);
      await new Promise((r) => { wake = r; setTimeout(r, 200); });
    }
    return received[count - 1];
  };
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve({ server, received, next, host, port: server.address().port }));
  });
}

export async function waitForHttp(url, tries = 200) {
  for (let i = 0; i < tries; i++) {
    try {
      if ((await fetch(url)).ok) return;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`nothing answered at ${url}`);
}

// The real service with the demo shop, a session token for its owner and a
// staff session of its manager.
export async function startService(serverBinary) {
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const data = mkdtempSync(path.join(tmpdir(), 'halvo-service-'));
  const child = spawn(serverBinary, ['--listen', `127.0.0.1:${port}`, '--data-dir', data, '--seed', 'demo', '--quiet'], { stdio: 'ignore' });
  await waitForHttp(`${origin}/runtime-config`);
  const { token, auth, staffSession, manager } = await signInDemoShop(origin);
  return { process: child, origin, token, auth, staffSession, manager };
}

export async function startDriver(env) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    try {
      await fetch(`http://127.0.0.1:${port}/status`);
      break;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  return { process: child, port };
}

// A signed-in till bound to the demo shop's first register, the manager at it,
// and the given printer settings; then the page at `route`.
export async function seedTerminal(driver, service, printer, route = '/') {
  const record = (state) => JSON.stringify({ state, version: 0 });
  const { manager } = service;
  const items = {
    'pos-server-config': record({ mode: 'self_host', customApiUrl: `${service.origin}/`, authUrl: `${service.origin}/signin`, uploadUrl: null, configured: true }),
    'pos-terminal-context': record({ locationId: 1, terminalId: 1 }),
    'employee-session': record({
      employee: { id: String(manager.user_id), posUserId: String(manager.user_id), locationId: 1, name: 'Maria Manager', role: 'manager', capabilities: {} },
      isActive: true,
      staffSession: service.staffSession,
    }),
    'pos-settings': record({ businessProfile: 'retail', autoLogoutMinutes: 0, business: { name: 'Halvo Demo Cafe', address: '', phone: '' }, printer }),
    // The register open, so a cash sale is not asked for a float first.
    'pos-cash-drawer': record({ openingFloat: 0, movements: [], opened: true }),
  };
  await driver.run(
    `localStorage.clear();
     for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);
     document.cookie = 'token=' + arguments[1] + '; path=/; max-age=86400';
     // The page being left still runs: a store it persists late (a scan or a
     // fetch finishing) would write its old state over the seed.
     for (const m of ['setItem', 'removeItem', 'clear']) Storage.prototype[m] = () => {};
     return true;`,
    items,
    service.token,
  );
  await goTo(driver, route);
}

// Navigates from inside the page, after the script has answered, and waits for
// the new document: going to the route already shown must not find the old page.
export async function goTo(driver, route) {
  const url = `halvo://localhost${route}`;
  await leave(driver, url);
  await driver.waitFor(`return !window.__halvoLeaving && location.href === ${JSON.stringify(url)} && document.readyState === 'complete'
    && document.getElementById('root').childElementCount > 0`, 20000);
}

// Marks the document being left (a new document starts without the mark) and navigates.
export async function leave(driver, url) {
  await driver.run(`window.__halvoLeaving = true; setTimeout(() => { location.href = ${JSON.stringify(url)}; }, 0); return true;`);
}

// The texts of the toasts on screen now.
export const toasts = (driver) => driver.run(`return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent)`);

export const button = (text) => `//button[contains(normalize-space(.), ${JSON.stringify(text)})]`;
