// The real self-host service for the client benchmarks: the demo shop on a fresh data
// directory, serving the built client, on a free loopback port.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const clientDir = join(root, 'client');
export const serverBin = process.env.HALVO_SERVER_BIN ?? join(root, 'build/bin/halvo-pos-server');

/** Resolves to { base, email, password, stop } once the service listens. */
export function startService({ extraArgs = [], distDir = join(clientDir, 'dist'), tag = 'bench' } = {}) {
  if (!existsSync(serverBin)) throw new Error(`${serverBin} is missing: run scripts/build.sh`);
  if (!existsSync(join(distDir, 'index.html'))) throw new Error('client/dist is missing: run `npm run build` in client/');
  const dataDir = mkdtempSync(join(tmpdir(), `halvo-${tag}-`));
  const child = spawn(serverBin, ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--seed', 'demo', ...extraArgs, '--client-dir', distDir], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((ok, fail) => {
    let seen = '';
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      fail(new Error(`service did not start:\n${seen}`));
    }, 20000);
    child.stderr.on('data', (c) => (seen += c));
    child.stdout.on('data', (c) => {
      seen += c;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+).*demo owner (\S+) password (\S+)/.exec(seen);
      if (m) {
        clearTimeout(timer);
        ok({ base: m[1], email: m[2], password: m[3], stop: () => { child.kill('SIGTERM'); rmSync(dataDir, { recursive: true, force: true }); } });
      }
    });
  });
}
