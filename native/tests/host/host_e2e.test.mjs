// The terminal program end to end: a real window under Xvfb, the real client
// build, driven through WebKitWebDriver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import net from 'node:net';
import http from 'node:http';
import path from 'node:path';
import { artifacts, automationBinary, binDir, freePort, leave, privateProfileEnv } from './support.mjs';
import { WebDriver } from './webdriver.mjs';

const env = privateProfileEnv();

let driverProcess;
let driver;

// A device on loopback that keeps what each connection sent.
function listener() {
  const received = [];
  const server = net.createServer((socket) => {
    const chunks = [];
    socket.on('data', (c) => chunks.push(c));
    socket.on('end', () => received.push(Buffer.concat(chunks)));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, received, port: server.address().port })));
}

// A signed-looking session token whose payload carries an expiry.
function token(expSeconds) {
  const part = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
  return `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ sub: '1', exp: expSeconds })}.c2lnbmF0dXJl`;
}

async function startTerminal() {
  driver = new WebDriver(`http://127.0.0.1:${driverPort}`);
  await driver.start(automationBinary);
  await driver.waitFor('return document.readyState === "complete" && location.href.startsWith("halvo://localhost/")');
}

let driverPort;
before(async () => {
  driverPort = await freePort();
  driverProcess = spawn('WebKitWebDriver', [`--port=${driverPort}`], { env, stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    try {
      await fetch(`http://127.0.0.1:${driverPort}/status`);
      break;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  await startTerminal();
});

after(async () => {
  await driver?.stop().catch(() => {});
  driverProcess?.kill();
});


// Navigates from inside the page, after the script has answered.
const go = (url) => leave(driver, url);

test('every path serves the entry page or its file, with the right type', async () => {
  for (const p of ['/', '/tables', '/version', '/discount/17', '/orders/']) {
    await leave(driver, `halvo://localhost${p}`);
    await driver.waitFor(`return !window.__halvoLeaving && location.pathname === ${JSON.stringify(p)} && document.readyState === 'complete'`);
    const page = await driver.run(`return { type: document.contentType, root: !!document.getElementById('root') }`);
    assert.deepEqual(page, { type: 'text/html', root: true }, p);
  }
  // The client's modules ran (they load only with a JavaScript type) and arrive decompressed.
  await driver.waitFor('return document.getElementById("root").childElementCount > 0');
  const script = await driver.runAsync(`
    const entry = document.querySelector('script[type="module"][src]').getAttribute('src');
    const body = await (await fetch(entry)).text();
    const version = await (await fetch('/version.json')).json();
    return { printable: body.length > 0 && !/[\\u0000-\\u0008]/.test(body.slice(0, 4000)), version: version.version };
  `);
  assert.deepEqual(script, { printable: true, version: '0.1.0' });

  // Style sheets are taken too (they are refused without a CSS type).
  const styled = await driver.run(`return Array.from(document.styleSheets).some((s) => s.cssRules.length > 0)`);
  assert.equal(styled, true);
});

test('a deep link loads the client', async () => {
  await driver.request('POST', driver.s('/url'), { url: 'halvo://localhost/tables' });
  await driver.waitFor('return document.getElementById("root") && document.getElementById("root").childElementCount > 0');
  assert.equal(await driver.run('return typeof window.__HALVO_HOST__'), 'object');
});

test('the policy refuses inline script and allows inline style', async () => {
  const result = await driver.runAsync(`
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.head.append(s);
    const d = document.createElement('div');
    d.setAttribute('style', 'position:absolute;width:123px;height:7px');
    document.body.append(d);
    await new Promise((r) => setTimeout(r, 50));
    const width = d.getBoundingClientRect().width;
    d.remove();
    return { inline: window.__inlineRan === true, width };
  `);
  assert.deepEqual(result, { inline: false, width: 123 });
});

test('the host object is ours and present from the start', async () => {
  const d = await driver.run(`const d = Object.getOwnPropertyDescriptor(window, '__HALVO_HOST__');
    return { configurable: d.configurable, writable: d.writable, keys: Object.keys(d.value).sort(), service: d.value.serviceUrl }`);
  // No HALVO_SERVICE_URL here (see privateProfileEnv): nothing to suggest.
  assert.deepEqual(d, {
    configurable: false,
    writable: false,
    keys: ['invoke', 'serviceUrl', 'transformCallback', 'unregisterCallback'],
    service: null,
  });
});

test('commands reach devices; errors come back as strings', async () => {
  const drawer = await listener();
  const opened = await driver.invoke('open_cash_drawer_network', { host: '127.0.0.1', port: drawer.port, pin: 2 });
  assert.deepEqual(opened, { value: `Drawer opened via network 127.0.0.1:${drawer.port}` });
  await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual([...drawer.received[0]], [0x1b, 0x70, 0x00, 0x19, 0xfa]);
  drawer.server.close();

  assert.deepEqual(await driver.invoke('open_cash_drawer_network', { host: '127.0.0.1', port: 70000, pin: 2 }), {
    error: 'invalid args `port` for command `open_cash_drawer_network`: invalid value: integer `70000`, expected u16',
  });
  assert.deepEqual(await driver.invoke('no_such_command', {}), { error: 'Command no_such_command not found' });

  // Records arrive with their keys in order.
  const report = await driver.runAsync(`
    const r = await window.__HALVO_HOST__.invoke('check_hardware', { config: { printer_transport: 'none', kds_transport: 'none', retry_count: 0 } });
    return [Object.keys(r), Object.keys(r.printer)];
  `);
  assert.deepEqual(report, [['printer', 'drawer', 'kds'], ['name', 'status', 'message', 'device_type']]);
});

// A receipt far bigger than a pseudo-terminal's buffer.
function bigReceipt() {
  const items = Array.from({ length: 100 }, (_, i) => ({
    name: `Item ${i}`,
    quantity: 1,
    unit_price: 1,
    total: 1,
    modifiers: Array.from({ length: 10 }, () => 'm'.repeat(190)),
    notes: null,
  }));
  return {
    business_name: 'Cafe', order_number: '1', items, subtotal: 100, tax_amount: 0, discount_amount: 0, tip_amount: 0,
    total: 100, payment_method: 'cash', amount_paid: 100, change_due: 0, open_drawer: false,
  };
}

test('a device that never drains leaves the page responsive, and the next command waits its turn', async () => {
  // A pseudo-terminal whose other end nobody reads: the receipt fills it and
  // the write waits for its 5 s time-out.
  const holder = spawn('python3', ['-c', 'import os, pty, time\nm, s = pty.openpty()\nprint(os.ttyname(s), flush=True)\ntime.sleep(120)'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const drawer = await listener();
  try {
    const port = await new Promise((resolve) => holder.stdout.once('data', (d) => resolve(d.toString().trim())));
    // Started from a synchronous script, so the session stays free to look in while the device blocks.
    await driver.run(`
      const host = window.__HALVO_HOST__;
      // A corner of the screen that changes colour on every frame.
      const patch = document.createElement('div');
      patch.style.cssText = 'position:fixed;left:0;top:0;width:64px;height:64px;z-index:2147483647';
      document.body.append(patch);
      const t = { frames: 0, painting: true, order: [] };
      window.__blocked = t;
      const paint = () => {
        t.frames++;
        patch.style.background = 'hsl(' + ((t.frames * 37) % 360) + ', 90%, 50%)';
        if (t.painting) requestAnimationFrame(paint);
        else patch.remove();
      };
      requestAnimationFrame(paint);
      const busy = () => t.order.length === 0;
      const start = performance.now();
      const settle = (name, p) => p.then((value) => ({ value }), (error) => ({ error }))
        .then((r) => { t.order.push(name); return { ...r, ms: performance.now() - start }; });
      const receipt = settle('receipt', host.invoke('print_receipt', {
        config: { transport: 'serial', target: ${JSON.stringify(port)}, port: 9600 }, receipt: ${JSON.stringify(bigReceipt())} }));
      const kick = settle('drawer', host.invoke('open_cash_drawer_network', { host: '127.0.0.1', port: ${drawer.port}, pin: 2 }));
      // A blocked main loop would hold these frames and the answer back until the receipt came back.
      const tenFrames = new Promise((resolve) => {
        const seen = t.frames + 10;
        const check = () => (t.frames >= seen ? resolve() : requestAnimationFrame(check));
        requestAnimationFrame(check);
      });
      t.done = (async () => {
        await tenFrames;
        const paintedWhileBusy = busy();
        const title = await host.invoke('plugin:window|title');
        const answeredWhileBusy = busy();
        const answers = await Promise.all([receipt, kick]);
        t.painting = false;
        return { paintedWhileBusy, title, answeredWhileBusy, order: t.order, answers };
      })();
    `);
    // What the screen shows of the corner, until it changes or the receipt comes back.
    const corner = () => spawnSync('import', ['-window', 'root', '-crop', '64x64+0+0', '-depth', '8', 'rgb:-'], { env: process.env }).stdout;
    const first = corner();
    assert.equal(first.length, 64 * 64 * 3);
    let screenChangedWhileBusy = false;
    for (;;) {
      const changed = !corner().equals(first);
      if (!(await driver.run('return window.__blocked.order.length === 0'))) break;
      if (changed) {
        screenChangedWhileBusy = true;
        break;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    const r = await driver.runAsync('const t = window.__blocked; delete window.__blocked; return await t.done;');

    const [receipt, kick] = r.answers;
    assert.equal(receipt.error, `Serial write to '${port}' failed: Operation timed out`);
    assert.ok(receipt.ms >= 4900, `the write gave up after ${receipt.ms} ms`);
    assert.equal(kick.value, `Drawer opened via network 127.0.0.1:${drawer.port}`);
    assert.deepEqual(r.order, ['receipt', 'drawer']);
    assert.ok(kick.ms >= receipt.ms);
    // Meanwhile the window kept painting and the host kept answering.
    assert.ok(screenChangedWhileBusy, 'the screen did not change while the device blocked');
    assert.ok(r.paintedWhileBusy, 'no ten frames were painted while the device blocked');
    assert.equal(r.title, 'Halvo POS');
    assert.ok(r.answeredWhileBusy, 'a query waited for the blocked device');
  } finally {
    holder.kill();
    drawer.server.close();
  }
});

test('a receipt printed from the page to the virtual printer comes out as a picture', async () => {
  const out = mkdtempSync(path.join(tmpdir(), 'halvo-receipts-'));
  const printer = spawn(path.join(binDir, 'halvo-pos-virtual-printer'), ['--listen', '127.0.0.1:0', '--out', out], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    const lines = [];
    let wake = () => {};
    let rest = '';
    printer.stdout.on('data', (d) => {
      rest += d.toString();
      const parts = rest.split('\n');
      rest = parts.pop();
      lines.push(...parts);
      wake();
    });
    const nextLine = async () => {
      const until = Date.now() + 15000;
      while (lines.length === 0) {
        assert.ok(Date.now() < until, 'the virtual printer said nothing');
        await new Promise((r) => { wake = r; setTimeout(r, 200); });
      }
      return lines.shift();
    };
    const port = Number(/:(\d+),/.exec(await nextLine())[1]);
    const ruler = Array.from({ length: 42 }, (_, i) => String((i + 1) % 10)).join('');
    const answer = await driver.invoke('print_receipt', {
      config: { transport: 'network', target: '127.0.0.1', port },
      receipt: {
        business_name: 'Halvo POS test page', business_address: `Printer: network 127.0.0.1:${port}`,
        business_phone: 'Drawer kick: pin 2', order_number: 'TEST', order_type: 'Test print',
        items: [{ name: 'Test line', quantity: 1, unit_price: 0, total: 0, modifiers: [], notes: null }],
        subtotal: 0, tax_amount: 0, discount_amount: 0, tip_amount: 0, total: 0, payment_method: 'test',
        amount_paid: 0, change_due: 0, footer_message: `42-column ruler:\n${ruler}`, open_drawer: true, drawer_pin: 2,
      },
    });
    assert.deepEqual(answer, { value: `Receipt sent to network 127.0.0.1:${port}` });
    const written = await nextLine();
    assert.match(written, /^wrote .*receipt-0001\.png$/);
    const picture = readFileSync(written.slice(6));
    // A PNG 576 dots wide: the width sits in the header's IHDR chunk.
    assert.equal(picture.subarray(1, 4).toString(), 'PNG');
    assert.equal(picture.readUInt32BE(16), 576);
    mkdirSync(artifacts, { recursive: true });
    copyFileSync(written.slice(6), path.join(artifacts, 'virtual-printer-test-print.png'));
  } finally {
    printer.kill();
  }
});

test('the window answers read-only queries and refuses changes', async () => {
  assert.deepEqual(await driver.invoke('plugin:window|title'), { value: 'Halvo POS' });
  assert.deepEqual(await driver.invoke('plugin:window|is_fullscreen'), { value: true });
  assert.deepEqual(await driver.invoke('plugin:window|is_decorated'), { value: false });
  assert.deepEqual(await driver.invoke('plugin:window|inner_size'), { value: { width: 1920, height: 1080 } });
  for (const op of ['plugin:window|close', 'plugin:window|set_size', 'plugin:process|exit']) {
    const r = await driver.invoke(op, {});
    assert.match(r.error ?? '', /not allowed/, op);
  }
  // Still there and still answering.
  assert.deepEqual(await driver.invoke('plugin:window|title'), { value: 'Halvo POS' });
});

test('a full-screen frameless window (screenshot)', async () => {
  mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, 'host-window.png');
  const shot = spawnSync('import', ['-window', 'root', file], { env: process.env });
  assert.equal(shot.status, 0, 'screenshot taken');
  console.log(`screenshot: ${file}`);
});

test('sign-in hand-over: a foreign page gets no bridge, the token comes back as a cookie', async () => {
  const seen = [];
  const service = http.createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>Sign in</title><p>sign in here</p>');
  });
  await new Promise((r) => service.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${service.address().port}`;
  try {
    // Anything but the sign-in page stays out.
    await go(`${origin}/elsewhere`);
    await new Promise((r) => setTimeout(r, 500));
    assert.ok((await driver.url()).startsWith('halvo://localhost/'));

    await go(`${origin}/auth/sign-in?redirect=pos`);
    await driver.waitFor(`return location.href.startsWith('${origin}/auth/sign-in')`);
    assert.ok(seen.some((u) => u === '/auth/sign-in?redirect=pos&return_to=halvo%3A%2F%2Flocalhost%2F'), seen.join(' '));
    const foreign = await driver.runAsync(`
      const handler = window.webkit.messageHandlers.halvo;
      let answer;
      try { answer = await handler.postMessage(JSON.stringify({ cmd: 'plugin:window|title', args: {} })); }
      catch (e) { answer = 'rejected: ' + e.message; }
      return { object: typeof window.__HALVO_HOST__, answer };
    `);
    assert.deepEqual(foreign, { object: 'undefined', answer: 'rejected: not allowed' });

    const exp = Math.floor(Date.now() / 1000) + 3600;
    await go(`halvo://localhost/#token=${token(exp)}`);
    await driver.waitFor(`return location.href === 'halvo://localhost/' && document.cookie.includes('token=')`);
    assert.match(await driver.run('return document.cookie'), new RegExp(`token=${token(exp).replace(/\./g, '\\.')}`));
  } finally {
    service.close();
  }
});

test('signing in on the real service hands the token to the terminal', async () => {
  const serverBinary = process.env.HALVO_SERVER_BIN ?? path.join(binDir, 'halvo-pos-server');
  assert.ok(existsSync(serverBinary), `no service binary at ${serverBinary}: run scripts/build.sh`);
  const port = await freePort();
  const data = mkdtempSync(path.join(tmpdir(), 'halvo-service-'));
  const service = spawn(serverBinary, ['--listen', `127.0.0.1:${port}`, '--data-dir', data, '--seed', 'demo'], { stdio: 'ignore' });
  try {
    const origin = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 100; i++) {
      try {
        if ((await fetch(`${origin}/runtime-config`)).ok) break;
      } catch {
        // not up yet
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    await driver.run(`document.cookie = 'token=; max-age=0'`);
    await go(`${origin}/signin?redirect=pos`);
    await driver.waitFor(`return location.href.startsWith('${origin}/signin') && document.querySelector('input[type=password]')`);
    await driver.run(`
      document.querySelector('input[type=email], input[name=email]').value = 'owner@demo.halvo.test';
      document.querySelector('input[type=password]').value = 'demo1234';
      setTimeout(() => document.querySelector('form').submit(), 0);
      return true;`);
    await driver.waitFor(`return location.href === 'halvo://localhost/' && /(^|; )token=[^.;]+\.[^.;]+\.[^;]+/.test(document.cookie)`, 20000);
    // The token in the cookie is one the service accepts.
    const tokenValue = (await driver.run('return document.cookie')).match(/(?:^|; )token=([^;]+)/)[1];
    const me = await fetch(`${origin}/business/me`, { headers: { authorization: `Bearer ${tokenValue}` } });
    assert.equal(me.status, 200);
  } finally {
    service.kill();
  }
});

test('cookies, local storage and IndexedDB survive a restart', async () => {
  if (!(await driver.url()).startsWith('halvo://localhost/')) {
    await go('halvo://localhost/');
    await driver.waitFor(`return location.href.startsWith('halvo://localhost/') && document.readyState === 'complete'`);
  }
  await driver.run(`document.cookie = 'language=ar; path=/; max-age=86400';
    document.cookie = 'scratch=1; max-age=3600'; document.cookie = 'scratch=; max-age=0';
    document.cookie = 'session_only=1';
    localStorage.setItem('halvo-e2e', 'kept');`);
  assert.match(await driver.run('return document.cookie'), /language=ar/);
  await driver.runAsync(`
    const db = await new Promise((ok, no) => {
      const r = indexedDB.open('halvo-e2e', 1);
      r.onupgradeneeded = () => r.result.createObjectStore('kv');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => no(r.error);
    });
    await new Promise((ok, no) => {
      const tx = db.transaction('kv', 'readwrite');
      tx.objectStore('kv').put('kept', 'sale');
      tx.oncomplete = ok;
      tx.onerror = () => no(tx.error);
    });
    db.close();
  `);
  await new Promise((r) => setTimeout(r, 200));
  await driver.stop();
  await startTerminal();
  const cookies = await driver.run('return document.cookie');
  assert.match(cookies, /language=ar/);
  assert.match(cookies, /token=/);
  assert.doesNotMatch(cookies, /scratch|session_only/);
  assert.equal(await driver.run(`return localStorage.getItem('halvo-e2e')`), 'kept');
  const stored = await driver.runAsync(`
    const db = await new Promise((ok, no) => {
      const r = indexedDB.open('halvo-e2e', 1);
      r.onsuccess = () => ok(r.result);
      r.onerror = () => no(r.error);
    });
    const value = await new Promise((ok) => {
      const get = db.transaction('kv').objectStore('kv').get('sale');
      get.onsuccess = () => ok(get.result);
    });
    db.close();
    return value;
  `);
  assert.equal(stored, 'kept');
});

test('without a display the program stops with status 101', () => {
  const r = spawnSync(path.join(binDir, 'halvo-pos'), [], {
    env: { ...env, DISPLAY: '', WAYLAND_DISPLAY: '' },
    encoding: 'utf8',
    timeout: 20000,
  });
  assert.equal(r.status, 101);
  assert.equal(r.stderr.trim().split('\n').length, 1);
  assert.match(r.stderr, /cannot open a display/);
});
