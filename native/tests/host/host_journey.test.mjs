// A new till's first start inside the terminal window: server choice, the
// service's sign-in page, terminal choice, the staff roster; and after a
// restart of the program it opens straight on the roster.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { artifacts, automationBinary, binDir, freePort, privateProfileEnv } from './support.mjs';
import { WebDriver } from './webdriver.mjs';

const serverBinary = process.env.HALVO_SERVER_BIN ?? path.join(binDir, 'halvo-pos-server');
const env = privateProfileEnv();

const button = (text) => `//button[contains(normalize-space(.), ${JSON.stringify(text)})]`;
const roster = `return [...document.querySelectorAll('h1, h2')].some((h) => h.textContent === "Who's working?")
  && [...document.querySelectorAll('.roster-card')].some((c) => c.textContent.includes('Maria Manager'))`;

let driverProcess;
let driver;
let service;
let origin;

async function startTerminal() {
  driver = new WebDriver(`http://127.0.0.1:${driverProcess.port}`);
  await driver.start(automationBinary);
  await driver.waitFor('return document.readyState === "complete" && location.href.startsWith("halvo://localhost/")');
}

function screenshot(name) {
  mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, name);
  if (spawnSync('import', ['-window', 'root', file]).status === 0) console.log(`screenshot: ${file}`);
}

before(async () => {
  if (!existsSync(serverBinary)) throw new Error(`no service binary at ${serverBinary}: run scripts/build.sh`);
  const port = await freePort();
  origin = `http://127.0.0.1:${port}`;
  const data = mkdtempSync(path.join(tmpdir(), 'halvo-service-'));
  service = spawn(serverBinary, ['--listen', `127.0.0.1:${port}`, '--data-dir', data, '--seed', 'demo', '--quiet'], { stdio: 'ignore' });
  const driverPort = await freePort();
  driverProcess = spawn('WebKitWebDriver', [`--port=${driverPort}`], { env, stdio: 'ignore' });
  driverProcess.port = driverPort;
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(`${origin}/runtime-config`)).ok) {
        await fetch(`http://127.0.0.1:${driverPort}/status`);
        break;
      }
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
});

after(async () => {
  await driver?.stop().catch(() => {});
  driverProcess?.kill();
  service?.kill();
});

test('first start: server choice, sign-in, terminal, roster; a restart opens on the roster', async () => {
  await startTerminal();

  // An empty profile starts on the server choice.
  await driver.click(button('Self-hosted server'), 20000);
  await driver.type(`//label[contains(., 'Server address')]//input`, origin);
  await driver.click(`//button[@type='submit'][contains(., 'Continue')]`);

  // The service's own sign-in page, inside the terminal window.
  await driver.waitFor(`return location.href.startsWith('${origin}/signin') && document.querySelector('input[type=password]')`, 20000);
  assert.equal(await driver.run('return typeof window.__HALVO_HOST__'), 'undefined');
  await driver.type(`//input[@type='email' or @name='email']`, 'owner@demo.halvo.test');
  await driver.type(`//input[@type='password']`, 'demo1234');
  await driver.click(`//form//button[@type='submit' or not(@type)]`);

  // Back on our own origin with the token; the shop's only location is taken at once.
  await driver.waitFor(`return location.origin === 'halvo://localhost' && document.body.textContent.includes('Select terminal at Main Street')`, 30000);
  assert.match(await driver.run('return document.cookie'), /(^|; )token=[^.;]+\.[^.;]+\.[^;]+/);
  assert.doesNotMatch(await driver.run('return location.href'), /token/);
  await driver.click(button('Register 1'));
  await driver.waitFor(roster, 20000);
  screenshot('host-roster.png');

  // A restart of the program: no server choice, no sign-in, straight to the roster.
  await driver.stop();
  await startTerminal();
  await driver.waitFor(roster, 20000);
  assert.equal(await driver.run('return location.origin'), 'halvo://localhost');
  const context = await driver.run(`return JSON.parse(localStorage.getItem('pos-terminal-context')).state`);
  assert.deepEqual({ location: context.locationId, terminal: context.terminalId }, { location: 1, terminal: 1 });

  // The cashier's PIN on the keypad opens the sale screen, pictures from the service included.
  await driver.click(button('Carlos Cashier'));
  for (let i = 0; i < 4; i++) await driver.click(`//div[@class='keypad']/button[normalize-space(.)='2']`);
  await driver.waitFor(`return document.querySelectorAll('.product-tile').length > 0`, 30000);
  await driver.waitFor(`const imgs = [...document.querySelectorAll('.product-tile img')];
    return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0)`, 20000);
  screenshot('host-sale-screen.png');
});

// Programs started from our binary, by process id.
function running() {
  const found = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== automationBinary) continue;
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')) continue;
      found.set(pid, stat);
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

const hasWebProcess = (pid) =>
  readdirSync('/proc').some((d) => {
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      return /\(WebKitWebProces/.test(stat) && stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1] === pid;
    } catch {
      return false;
    }
  });

test('restart starts a new copy of the program and ends this one', async () => {
  assert.ok(driver, 'no terminal running');
  const before = [...running().keys()];
  assert.equal(before.length, 1);
  // The answer may not arrive: the page goes away with the program.
  await driver.invoke('plugin:process|restart').catch(() => {});
  let fresh;
  for (let i = 0; i < 200 && !fresh; i++) {
    await new Promise((r) => setTimeout(r, 100));
    const now = running();
    if (now.has(before[0])) continue;
    fresh = [...now.keys()].find((pid) => hasWebProcess(pid));
  }
  assert.ok(fresh, 'a new copy with its own page is running and the old one has ended');
  driver = undefined;
  process.kill(Number(fresh), 'SIGTERM');
});
