// The Debian packages: built by scripts/package.sh, installed into a bare root
// made here (dpkg --root, maintainer scripts run against DPKG_ROOT), and checked
// file by file; lintian reports no errors.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, statSync, lstatSync, readlinkSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const repo = resolve(import.meta.dirname, '../../..');
let work, out, root, terminal, service;

const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...opts });
const mode = (path) => statSync(join(root, path)).mode & 0o7777;
const owner = (path) => { const s = statSync(join(root, path)); return `${s.uid}:${s.gid}`; };
const lineOf = (file, name) => readFileSync(join(root, file), 'utf8').split('\n').find((l) => l.startsWith(`${name}:`));

before(() => {
  work = mkdtempSync(join(tmpdir(), 'halvo-packages-'));
  out = join(work, 'debs');
  const made = run(join(repo, 'scripts/package.sh'), [], { env: { ...process.env, HALVO_PACKAGES: out } }).trim().split('\n');
  terminal = made.find((p) => /\/halvo-pos_[^/]*\.deb$/.test(p));
  service = made.find((p) => /\/halvo-pos-server_[^/]*\.deb$/.test(p));
  assert.ok(terminal && service, `package.sh made ${made.join(', ')}`);

  // A bare root: the dpkg database and the account files, nothing else.
  root = join(work, 'root');
  mkdirSync(join(root, 'var/lib/dpkg/info'), { recursive: true });
  mkdirSync(join(root, 'var/lib/dpkg/updates'), { recursive: true });
  writeFileSync(join(root, 'var/lib/dpkg/status'), '');
  mkdirSync(join(root, 'etc'));
  writeFileSync(join(root, 'etc/passwd'), 'root:x:0:0:root:/root:/bin/sh\n');
  writeFileSync(join(root, 'etc/group'), 'root:x:0:\n');
  writeFileSync(join(root, 'etc/shadow'), 'root:*:19000:0:99999:7:::\n', { mode: 0o640 });
  writeFileSync(join(root, 'etc/gshadow'), 'root:*::\n', { mode: 0o640 });
  run('dpkg', [`--root=${root}`, '--force-script-chrootless', '--force-depends', '--log=/dev/null', '-i', terminal, service]);
});

after(() => rmSync(work, { recursive: true, force: true }));

test('the terminal package installs the launcher, a versioned release and its desktop entry', () => {
  const version = run('dpkg-deb', ['-f', terminal, 'Version']).trim();
  const depends = run('dpkg-deb', ['-f', terminal, 'Depends']);
  for (const lib of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsodium23', 'libcurl4']) assert.match(depends, new RegExp(`\\b${lib}\\b`));

  assert.equal(readlinkSync(join(root, 'usr/bin/halvo-pos')), '../lib/halvo-pos/halvo-pos-launcher');
  assert.equal(mode('usr/lib/halvo-pos/halvo-pos-launcher'), 0o755);
  assert.equal(mode(`usr/lib/halvo-pos/releases/${version}/bin/halvo-pos`), 0o755);
  assert.equal(owner('usr/lib/halvo-pos/halvo-pos-launcher'), '0:0');

  // The updatable layout, seeded by the package and writable by the group halvo-pos only.
  const layout = 'var/lib/halvo-pos-terminal';
  assert.equal(readlinkSync(join(root, layout, 'current')), `versions/${version}`);
  assert.equal(mode(`${layout}/versions/${version}/bin/halvo-pos`), 0o755);
  const gid = lineOf('etc/group', 'halvo-pos')?.split(':')[2];
  assert.ok(gid, 'the group halvo-pos exists');
  for (const dir of [layout, `${layout}/versions`, `${layout}/state`]) {
    assert.equal(mode(dir), 0o2775, dir);
    assert.equal(owner(dir), `0:${gid}`, dir);
  }

  const desktop = readFileSync(join(root, 'usr/share/applications/halvo-pos.desktop'), 'utf8');
  assert.match(desktop, /^\[Desktop Entry\]$/m);
  assert.match(desktop, /^Type=Application$/m);
  assert.match(desktop, /^Exec=halvo-pos$/m);
  assert.match(desktop, /^Icon=halvo-pos$/m);
  run('desktop-file-validate', [join(root, 'usr/share/applications/halvo-pos.desktop')]);
  for (const size of ['16x16', '32x32', '256x256']) {
    assert.ok(existsSync(join(root, `usr/share/icons/hicolor/${size}/apps/halvo-pos.png`)), size);
  }
  // Update settings: root's alone to change.
  assert.equal(mode('etc/halvo-pos/update.conf'), 0o644);
  assert.equal(owner('etc/halvo-pos/update.conf'), '0:0');
});

test('the service package runs as its own user with its data under /var/lib', () => {
  assert.equal(mode('usr/bin/halvo-pos-server'), 0o755);
  const user = lineOf('etc/passwd', 'halvo-pos-server')?.split(':');
  assert.ok(user, 'the user halvo-pos-server exists');
  assert.notEqual(user[2], '0');
  assert.equal(user[5], '/var/lib/halvo-pos-server');
  assert.equal(user[6], '/usr/sbin/nologin');
  assert.equal(mode('var/lib/halvo-pos-server'), 0o750);
  assert.equal(owner('var/lib/halvo-pos-server'), `${user[2]}:${user[3]}`);

  const unit = readFileSync(join(root, 'lib/systemd/system/halvo-pos-server.service'), 'utf8');
  assert.match(unit, /^User=halvo-pos-server$/m);
  assert.match(unit, /^ExecStart=\/usr\/bin\/halvo-pos-server --data-dir \/var\/lib\/halvo-pos-server$/m);
  assert.match(unit, /^StateDirectory=halvo-pos-server$/m);
  assert.match(unit, /^WantedBy=multi-user.target$/m);

  const readme = readFileSync(join(root, 'usr/share/doc/halvo-pos-server/README'), 'utf8');
  assert.match(readme, /halvo-pos-server create-account/);
  assert.match(run('dpkg-deb', ['-f', service, 'Depends']), /\blibsqlite3-0\b/);
});

test('lintian finds no errors in either package', () => {
  let report = '';
  try {
    report = run('lintian', ['--no-tag-display-limit', terminal, service]);
  } catch (err) {
    report = `${err.stdout}${err.stderr}`;
  }
  const errors = report.split('\n').filter((l) => /^E: /.test(l));
  assert.deepEqual(errors, []);
});
