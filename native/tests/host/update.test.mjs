// Self-update end to end: the terminal started by its launcher from a versioned
// install, a loopback HTTPS release server with a certificate authority made
// here, and the window driven through WebKitWebDriver.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { binDir, automationBinary, freePort, privateProfileEnv, startDriver, toasts } from './support.mjs';
import { WebDriver } from './webdriver.mjs';

const launcher = path.join(binDir, 'halvo-pos-launcher');
const signer = path.join(binDir, 'halvo-pos-sign');
const platform = `linux-${os.machine()}-tar`;
let work, pki, keys, otherKeys, server, port;
const served = new Map(); // path → Buffer
const requests = [];
let running = []; // { driver, driverProcess, root }

const sh = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...opts });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, check, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function keyPair(name) {
  const secret = path.join(work, `${name}.key`);
  const pub = path.join(work, `${name}.pub`);
  sh(signer, ['keygen', secret, pub]);
  return { secret, setting: sh(signer, ['pubkey', pub]).trim() };
}

// A release tree packed the way the release tool packs it.
function pack(version, files) {
  const tree = mkdtempSync(path.join(work, `tree-${version}-`));
  mkdirSync(path.join(tree, 'bin'));
  for (const [name, { text, copy }] of Object.entries(files)) {
    const target = path.join(tree, 'bin', name);
    if (copy) copyFileSync(copy, target);
    else writeFileSync(target, text);
    chmodSync(target, 0o755);
  }
  const file = path.join(work, `halvo-pos-${version}-${Date.now()}.tar.gz`);
  sh('tar', ['-czf', file, '-C', tree, '.']);
  return file;
}

// The automation build playing release `version`.
const playing = (version, program) => `#!/bin/sh\nHALVO_TEST_VERSION=${version} exec ${program} "$@"\n`;

function publish(version, file, key = keys) {
  const name = `/packages/${path.basename(file)}`;
  served.set(name, readFileSync(file));
  const signature = sh(signer, ['sign', key.secret, file, '--comment', `halvo-pos ${version}`]).trim();
  const manifest = { version, notes: 'Test release', pub_date: '2026-12-01T10:00:00Z',
                     platforms: { [platform]: { url: `https://127.0.0.1:${port}${name}`, signature } } };
  served.set('/latest.json', Buffer.from(JSON.stringify(manifest)));
}

// A till at 0.1.0 under `root`, started by the launcher inside a WebDriver session.
async function startTill() {
  const root = mkdtempSync(path.join(work, 'till-'));
  mkdirSync(path.join(root, 'versions/0.1.0/bin'), { recursive: true });
  mkdirSync(path.join(root, 'state'));
  writeFileSync(path.join(root, 'versions/0.1.0/bin/halvo-pos'), playing('0.1.0', automationBinary), { mode: 0o755 });
  sh('ln', ['-s', 'versions/0.1.0', path.join(root, 'current')]);
  const settings = path.join(root, 'update.conf');
  writeFileSync(settings, [`endpoint = https://127.0.0.1:${port}/latest.json`, `public_key = ${keys.setting}`,
                           `ca_file = ${path.join(pki, 'ca.pem')}`, 'health_seconds = 60', ''].join('\n'), { mode: 0o600 });
  const start = path.join(root, 'start.sh');
  writeFileSync(start, `#!/bin/sh\nexec ${launcher} --root ${root}\n`, { mode: 0o755 });
  const env = { ...privateProfileEnv(), HALVO_UPDATE_SETTINGS: settings };
  const { process: driverProcess, port: driverPort } = await startDriver(env);
  const driver = new WebDriver(`http://127.0.0.1:${driverPort}`);
  const till = { driver, driverProcess, root };
  running.push(till);
  await driver.start(start);
  return till;
}

const current = (root) => readlinkSync(path.join(root, 'current'));
const rejected = (root) => (existsSync(path.join(root, 'state/rejected')) ? readFileSync(path.join(root, 'state/rejected'), 'utf8') : '');

// The launcher of this till and everything it started (they carry its root).
function programsUnder(root) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (cmdline.includes(root) || environ.includes(`HALVO_LAUNCHER_ROOT=${root}`)) found.push({ pid: Number(pid), exe, cmdline });
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return found;
}

before(async () => {
  work = mkdtempSync(path.join(os.tmpdir(), 'halvo-update-e2e-'));
  pki = path.join(work, 'pki');
  mkdirSync(pki);
  const ssl = (...args) => sh('openssl', args, { cwd: pki });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem',
      '-days', '2', '-subj', '/CN=halvo-update-test-ca');
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'key.pem', '-out', 'req.csr',
      '-subj', '/CN=127.0.0.1');
  writeFileSync(path.join(pki, 'ext'), 'subjectAltName=IP:127.0.0.1\n');
  ssl('x509', '-req', '-in', 'req.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'cert.pem',
      '-days', '2', '-extfile', 'ext');
  keys = keyPair('release');
  otherKeys = keyPair('stranger');

  port = await freePort();
  server = https.createServer({ key: readFileSync(path.join(pki, 'key.pem')), cert: readFileSync(path.join(pki, 'cert.pem')) },
    async (req, res) => {
      requests.push(req.url);
      const body = served.get(req.url);
      if (!body) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-length': body.length });
      // Packages trickle, so the till's progress notice has steps to show.
      const step = req.url.startsWith('/packages/') ? 512 * 1024 : body.length;
      for (let at = 0; at < body.length && !res.destroyed; at += step) {
        res.write(body.subarray(at, at + step));
        if (step < body.length) await sleep(40);
      }
      res.end();
    });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
});

afterEach(async () => {
  for (const till of running) {
    try {
      await till.driver.stop();
    } catch {
      // the session may have ended with the restart
    }
    for (const p of programsUnder(till.root)) {
      try {
        process.kill(p.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    till.driverProcess.kill();
  }
  running = [];
  requests.length = 0;
});

after(() => {
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

test('a till at 0.1.0 finds 0.2.0, shows the download moving and restarts into it', async () => {
  const real = path.join('$(dirname "$0")', 'halvo-pos-automation');
  publish('0.2.0', pack('0.2.0', { 'halvo-pos': { text: playing('0.2.0', real) }, 'halvo-pos-automation': { copy: automationBinary } }));
  const { driver, root } = await startTill();

  const seen = [];
  await until('the success notice', async () => {
    let now = [];
    try {
      now = await toasts(driver);
    } catch {
      return seen.length > 0; // the window went away for the restart
    }
    for (const t of now) if (seen.at(-1) !== t) seen.push(t);
    return now.some((t) => t.includes('Update installed. Restarting POS...')) || null;
  }, 90000);
  // Polled, so the first notice may already carry its first percentage.
  assert.ok(seen.some((t) => t.startsWith('Installing Halvo POS 0.2.0...')), seen.join(' | '));
  const steps = new Set(seen.filter((t) => /^Installing Halvo POS 0\.2\.0\.\.\. \d+%$/.test(t)));
  assert.ok(steps.size >= 2, `the notice moved: ${seen.join(' | ')}`);
  for (const t of steps) assert.ok(Number(t.match(/(\d+)%$/)[1]) <= 99, t);

  // The launcher starts the new release, which shows its page and so keeps its place.
  await until('0.2.0 confirmed healthy', () => current(root) === 'versions/0.2.0' && !existsSync(path.join(root, 'state/trial')));
  const programs = programsUnder(root).map((p) => p.exe);
  assert.ok(programs.includes(path.join(root, 'versions/0.2.0/bin/halvo-pos-automation')), programs.join('\n'));
  assert.ok(existsSync(path.join(root, 'versions/0.1.0/bin/halvo-pos')), 'the previous release stays');
  assert.equal(rejected(root), '');
});

test('a release with a bad signature is refused and the till keeps 0.1.0', async () => {
  publish('0.2.0', pack('0.2.0', { 'halvo-pos': { text: '#!/bin/sh\nexit 0\n' } }), otherKeys);
  const { driver, root } = await startTill();
  await until('the failure notice', async () => {
    try {
      return (await toasts(driver)).some((t) => t.includes('Unable to install POS update'));
    } catch {
      return false;
    }
  });
  assert.ok(requests.some((r) => r.startsWith('/packages/')), 'the package was fetched and checked');
  assert.equal(current(root), 'versions/0.1.0');
  assert.ok(!existsSync(path.join(root, 'versions/0.2.0')));
  assert.equal(await driver.run('return document.getElementById("root").childElementCount > 0'), true, 'the window still works');
});

test('a release that crashes at start is rolled back and not offered again', async () => {
  publish('0.2.0', pack('0.2.0', { 'halvo-pos': { text: '#!/bin/sh\necho "release 0.2.0 is broken" >&2\nexit 1\n' } }));
  const { root } = await startTill();
  await until('the rollback', () => rejected(root) === '0.2.0\n' && current(root) === 'versions/0.1.0', 90000);
  assert.ok(!existsSync(path.join(root, 'state/trial')));
  // 0.1.0 runs again and asks once more, but takes nothing.
  await until('the second check', () => requests.filter((r) => r === '/latest.json').length >= 2);
  const fetched = requests.filter((r) => r.startsWith('/packages/')).length;
  assert.equal(fetched, 1);
  assert.ok(programsUnder(root).some((p) => p.exe === automationBinary), '0.1.0 is running again');
});
