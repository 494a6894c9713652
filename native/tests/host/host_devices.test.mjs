// Devices from the terminal window: the settings screen's scan, connection
// test and test page, and a cash sale's receipt and drawer, against the real
// service, a private cupsd (CUPS_SERVER), the virtual printer and loopback
// listeners.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import http from 'node:http';
import path from 'node:path';
import {
  artifacts, automationBinary, binDir, button, goTo, listener, privateProfileEnv, seedTerminal, startDriver, startService, toasts,
} from './support.mjs';
import { WebDriver } from './webdriver.mjs';

const serverBinary = process.env.HALVO_SERVER_BIN ?? path.join(binDir, 'halvo-pos-server');
const haveCups = process.env.HALVO_TEST_CUPS === '1' && !!process.env.CUPS_SERVER;
const KICK_PIN_2 = Buffer.from([0x1b, 0x70, 0x00, 0x19, 0xfa]);
// The test page's footer: tens over units, 42 columns.
const COLUMNS = Array.from({ length: 42 }, (_, i) => i + 1);
const RULER = `42-column ruler:\n${COLUMNS.map((c) => (c % 10 === 0 ? String(c / 10) : '.')).join('')}\n${COLUMNS.map((c) => c % 10).join('')}`;

let service;
let driverProcess;
let driver;

before(async () => {
  if (!existsSync(serverBinary)) throw new Error(`no service binary at ${serverBinary}: run scripts/build.sh`);
  service = await startService(serverBinary);
  driverProcess = await startDriver(privateProfileEnv());
  driver = new WebDriver(`http://127.0.0.1:${driverProcess.port}`);
  await driver.start(automationBinary);
  await driver.waitFor('return document.readyState === "complete" && location.href.startsWith("halvo://localhost/")');
});

after(async () => {
  await driver?.stop().catch(() => {});
  // A session that ended with a crashed page leaves its window behind.
  if (driverProcess) for (const p of descendants(driverProcess.process.pid)) process.kill(p.pid, 'SIGTERM');
  driverProcess?.process.kill();
  service?.process.kill();
});

const printer = (p) => ({ transport: 'network', name: '', serialPort: '', networkHost: '', networkPort: 9100, copies: 1, cashDrawerKick: true, drawerPin: 2, ...p });

async function openSettings(p) {
  await seedTerminal(driver, service, printer(p), '/settings');
  await driver.element(button('Test connections'), 20000);
}

const healthRows = () =>
  driver.run(`return [...document.querySelectorAll('.health-row')].filter((r) => !r.textContent.includes('KDS')).map((r) => ({
    name: r.querySelector('strong').textContent, message: r.querySelector('p').textContent, badge: r.querySelector('.health-badge').textContent }))`);

// Another address on loopback, so port 9100 is ours even if a virtual printer runs on 127.0.0.1.
const privateLoopback = () => `127.${50 + (process.pid % 150)}.${Math.floor(Math.random() * 250) + 1}.${Math.floor(Math.random() * 250) + 1}`;

// Lines of text in an ESC/POS stream: printable runs, commands dropped.
const textOf = (bytes) => bytes.toString('latin1').replace(/\x1b@|\x1bd./gs, '\n').replace(/\x1b[!aEt]./gs, '').replace(/\x1dV../gs, '')
  .replace(/\x1bp.../gs, '').split('\n').map((l) => l.trim()).filter(Boolean);

const count = (haystack, needle) => {
  let n = 0;
  for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + 1)) n++;
  return n;
};

test('settings: the scan lists the print queues; a test page to a pseudo-terminal arrives', async (t) => {
  assert.ok(haveCups, 'needs the private cupsd of scripts/test.d/40-host-e2e.sh');
  // Whatever reads the pseudo-terminal's other end comes back as hex, one line per pause.
  const holder = spawn('python3', ['-u', '-c', `
import os, pty, select, sys
m, s = pty.openpty()
import tty; tty.setraw(s)
print(os.ttyname(s), flush=True)
buf = b''
while True:
    r, _, _ = select.select([m], [], [], 0.7)
    if r:
        buf += os.read(m, 65536)
    elif buf:
        print(buf.hex(), flush=True); buf = b''
`], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    // A long line can come in more than one chunk.
    const lines = [];
    let partial = '';
    holder.stdout.on('data', (d) => {
      const parts = (partial + d.toString()).split('\n');
      partial = parts.pop();
      lines.push(...parts.filter(Boolean));
    });
    const nextLine = async () => {
      for (let i = 0; i < 150 && lines.length === 0; i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(lines.length > 0, 'nothing came out of the pseudo-terminal');
      return lines.shift();
    };
    const pty = await nextLine();

    await openSettings({ transport: 'windows', name: 'receipt_net' });
    await driver.waitFor(`return /2 printer\\(s\\)/.test(document.querySelector('.scan-line').textContent)`, 20000);
    const queues = await driver.run(`const l = [...document.querySelectorAll('label.field')].find((f) => f.textContent.startsWith('Windows printer name'));
      return [...l.querySelectorAll('option')].map((o) => [o.value, o.textContent]).sort()`);
    assert.deepEqual(queues.map(([name]) => name), ['kitchen_usb', 'receipt_net']);
    assert.match(queues[1][1], /^receipt_net \(default\)/);
    assert.doesNotMatch(queues[0][1], /default/);

    // A serial printer on the pseudo-terminal, named by hand, gets the test page and the drawer kick.
    await openSettings({ transport: 'serial', serialPort: pty, serialBaudRate: 19200 });
    await driver.click(`//label[contains(., 'Open the drawer with the test page')]/input`);
    await driver.click(button('Print test page'));
    await driver.waitFor(`return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('Test page printed'))`, 15000);
    const bytes = Buffer.from(await nextLine(), 'hex');
    const text = textOf(bytes);
    for (const line of ['Halvo POS test page', `Printer: serial ${pty} at 19200 baud`, 'Drawer kick: pin 2', ...RULER.split('\n')]) {
      assert.ok(text.includes(line), `${line} in ${JSON.stringify(text)}`);
    }
    assert.equal(count(bytes, KICK_PIN_2), 1);
  } finally {
    holder.kill();
  }
});

test('settings: "Test connections" confirms an ESC/POS printer that answers its status request', async () => {
  let device;
  for (let i = 0; i < 5 && !device; i++) device = await listener({ host: privateLoopback(), port: 9100, answer: (c) => (c.includes(Buffer.from([0x10, 0x04, 0x01])) ? Buffer.from([0x16]) : null) }).catch(() => undefined);
  assert.ok(device, 'a loopback address with port 9100 free');
  try {
    await openSettings({ networkHost: device.host, networkPort: 9100 });
    await driver.click(button('Test connections'));
    await driver.waitFor(`return document.querySelectorAll('.health-row').length > 0`, 15000);
    assert.deepEqual(await healthRows(), [
      { name: 'Printer', message: `${device.host}:9100 reachable - ESC/POS status byte received - thermal printer confirmed`, badge: 'OK' },
      { name: 'Cash drawer', message: 'Drawer shares printer connection', badge: 'OK' },
    ]);

    // Nothing listening: the same row says so.
    device.server.close();
    await driver.click(button('Test connections'));
    await driver.waitFor(`return [...document.querySelectorAll('.health-badge')].some((b) => b.textContent === 'Unreachable')`, 15000);
  } finally {
    device.server.close();
  }
});

test('settings: a test page on the virtual printer comes out as a picture', async () => {
  const out = mkdtempSync(path.join(tmpdir(), 'halvo-receipts-'));
  const vp = spawn(path.join(binDir, 'halvo-pos-virtual-printer'), ['--listen', '127.0.0.1:0', '--out', out], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const said = [];
    vp.stdout.on('data', (d) => said.push(...d.toString().split('\n').filter(Boolean)));
    const line = async (re) => {
      for (let i = 0; i < 150; i++) {
        const found = said.find((l) => re.test(l));
        if (found) return found;
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error(`the virtual printer did not say ${re}: ${said.join(' | ')}`);
    };
    const port = Number(/:(\d+),/.exec(await line(/:\d+,/))[1]);
    await openSettings({ networkHost: '127.0.0.1', networkPort: port });
    await driver.click(`//label[contains(., 'Open the drawer with the test page')]/input`);
    await driver.click(button('Print test page'));
    const written = (await line(/^wrote .*\.png$/)).slice(6);
    const picture = readFileSync(written);
    assert.equal(picture.subarray(1, 4).toString(), 'PNG');
    assert.equal(picture.readUInt32BE(16), 576);
    mkdirSync(artifacts, { recursive: true });
    copyFileSync(written, path.join(artifacts, 'host-settings-test-page.png'));
    assert.ok((await toasts(driver)).some((m) => m.includes('Test page printed')));
  } finally {
    vp.kill();
  }
});

test('settings: a test page through a raw CUPS queue delivers exactly the bytes of a direct print', async () => {
  assert.ok(haveCups, 'needs the private cupsd of scripts/test.d/40-host-e2e.sh');
  const device = await listener();
  const queue = `halvo_e2e_${process.pid}`;
  const admin = spawnSync('/usr/sbin/lpadmin', ['-p', queue, '-E', '-v', `socket://127.0.0.1:${device.port}`, '-m', 'raw'], { encoding: 'utf8' });
  assert.equal(admin.status, 0, admin.stderr);
  try {
    await openSettings({ transport: 'windows', name: queue });
    await driver.click(button('Print test page'));
    const viaCups = await device.next(1, 30000);

    // The same page straight to the listener, bypassing the queue.
    const direct = await driver.invoke('print_receipt', {
      config: { transport: 'network', target: '127.0.0.1', port: device.port },
      receipt: {
        business_name: 'Halvo POS test page', business_address: `Printer: print queue ${queue}`, business_phone: 'Drawer kick: off',
        order_number: 'TEST', order_type: 'Test print', cashier_name: null, table_number: null,
        items: [{ name: 'Test line', quantity: 1, unit_price: 0, total: 0, modifiers: [], notes: null }],
        subtotal: 0, tax_amount: 0, discount_amount: 0, tip_amount: 0, total: 0, payment_method: 'test',
        amount_paid: 0, change_due: 0, footer_message: RULER, open_drawer: false, drawer_pin: null,
      },
    });
    assert.ok(direct.value, direct.error);
    const straight = await device.next(2);
    // Only the minute printed on each may differ.
    const minute = (b) => b.toString('latin1').replace(/\d{4}-\d\d-\d\d \d\d:\d\d/, 'WHEN');
    assert.ok(viaCups.length > 100);
    assert.equal(viaCups.length, straight.length);
    assert.equal(minute(viaCups), minute(straight));
    assert.equal(count(viaCups, KICK_PIN_2), 0);
  } finally {
    spawnSync('/usr/sbin/lpadmin', ['-x', queue]);
    device.server.close();
  }
});

async function cashSale(tendered) {
  await goTo(driver, '/');
  await driver.click(`//*[contains(@class,'product-tile')][.//*[contains(@class,'product-name')][normalize-space(.)='Espresso']]`, 20000);
  await driver.click(`//button[starts-with(normalize-space(.), 'Charge ')]`);
  await driver.waitFor(`return location.pathname === '/payment'`);
  await driver.click(`//button[normalize-space(.)='Cash']`);
  await driver.type(`//label[contains(., 'Amount received')]//input`, tendered);
  await driver.click(button('Confirm Payment · $2.70'));
  await driver.waitFor(`return location.pathname === '/receipt'`, 20000);
}

test('a cash sale prints its receipt with the drawer kick in it', async () => {
  const device = await listener();
  try {
    await seedTerminal(driver, service, printer({ networkHost: '127.0.0.1', networkPort: device.port }));
    await cashSale('5');
    const bytes = await device.next(1);
    assert.deepEqual([...bytes.subarray(0, 2)], [0x1b, 0x40], 'starts by resetting the printer');
    assert.equal(count(bytes, KICK_PIN_2), 1);
    // The kick goes last, just before the feed and cut.
    assert.deepEqual([...bytes.subarray(-12)], [...KICK_PIN_2, 0x1b, 0x64, 0x04, 0x1d, 0x56, 0x41, 0x03]);
    const text = textOf(bytes).join('\n');
    for (const want of ['Espresso', '2.70', '5.00', '2.30']) assert.ok(text.includes(want), `${want} in ${text}`);
    assert.deepEqual((await toasts(driver)).filter((m) => /not printed|did not open/.test(m)), []);
    assert.equal(device.received.length, 1, 'one connection: no separate drawer command');
  } finally {
    device.server.close();
  }
});

test('with the printer unreachable the drawer is opened on its own and both failures are shown', async (t) => {
  // A port that was free a moment ago and has nobody listening.
  const gone = await listener();
  gone.server.close();
  await seedTerminal(driver, service, printer({ networkHost: '127.0.0.1', networkPort: gone.port }));
  await cashSale('10');
  await driver.waitFor(`return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('Cash drawer did not open'))`, 20000);
  const shown = (await toasts(driver)).filter((m) => /not printed|did not open/.test(m));
  assert.equal(shown.length, 2, shown.join(' | '));
  assert.match(shown.find((m) => m.includes('not printed')), new RegExp(`Receipt not printed: Cannot connect to 127\\.0\\.0\\.1:${gone.port}`));
  // The drawer's own command, on the printer's transport, failed the same way.
  assert.match(shown.find((m) => m.includes('did not open')), new RegExp(`Cash drawer did not open: Cannot connect to 127\\.0\\.0\\.1:${gone.port}`));
});

// The processes below `pid`, all generations.
function descendants(pid) {
  const out = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).flatMap((d) => {
    try {
      // "pid (comm) state ppid ...": the name may hold spaces and brackets.
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      return [{ pid: Number(d), comm: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(stat.slice(close + 2).split(' ')[1]) }];
    } catch {
      return []; // gone meanwhile
    }
  });
  const found = [];
  for (let wave = [pid]; wave.length; ) {
    const next = out.filter((p) => wave.includes(p.ppid));
    found.push(...next);
    wave = next.map((p) => p.pid);
  }
  return found;
}
const pageProcesses = () => descendants(driverProcess.process.pid).filter((p) => p.comm.startsWith('WebKitWebProces'));

// In front of the service on loopback, noting the paths the page asks for.
function recordingProxy(target) {
  const asked = [];
  const server = http.createServer((req, res) => {
    asked.push(req.url);
    const upstream = http.request(new URL(req.url, target), { method: req.method, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, asked, origin: `http://127.0.0.1:${server.address().port}` })));
}

// Last in this file: the automation session ends with the page it watched.
test('when the page\'s process dies the window brings the page back on its own', async () => {
  const proxy = await recordingProxy(service.origin);
  try {
    await seedTerminal(driver, { ...service, origin: proxy.origin }, printer({ networkHost: '127.0.0.1', networkPort: 9 }));
    await driver.element(`//*[contains(@class,'product-tile')]`, 20000);
    const [page] = pageProcesses();
    const before = proxy.asked.length;
    process.kill(page.pid, 'SIGKILL');
    // A new page process, whose page signs the till back in to the service by itself.
    const askedMenu = () => proxy.asked.slice(before).some((u) => u.startsWith('/pos/menu-items'));
    for (let i = 0; i < 100 && !askedMenu(); i++) await new Promise((r) => setTimeout(r, 200));
    assert.ok(askedMenu(), proxy.asked.slice(before).join(' '));
    const now = pageProcesses();
    assert.equal(now.length, 1);
    assert.notEqual(now[0].pid, page.pid);
  } finally {
    proxy.server.close();
    proxy.server.closeAllConnections();
  }
});
