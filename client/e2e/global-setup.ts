// Starts the self-host service on the production build and hands its address to the
// tests through the environment.
import { spawn, type ChildProcess } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const serverBin = process.env.HALVO_SERVER_BIN ?? resolve(clientDir, '../build/bin/halvo-pos-server');

function waitForLine(child: ChildProcess, pattern: RegExp, what: string): Promise<RegExpMatchArray> {
  return new Promise((resolvePromise, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start:\n${seen}`)), 20000);
    const onData = (chunk: Buffer) => {
      seen += chunk.toString();
      const match = pattern.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolvePromise(match);
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', (chunk: Buffer) => (seen += chunk.toString()));
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited with ${code}:\n${seen}`));
    });
  });
}

export default async function globalSetup(): Promise<() => Promise<void>> {
  if (!existsSync(join(clientDir, 'dist', 'index.html'))) throw new Error('client/dist is missing: run `npm run build` first');
  // Serve a snapshot: a rebuild of dist/ during the run must not pull files from under the tests.
  const siteDir = mkdtempSync(join(tmpdir(), 'halvo-e2e-site-'));
  cpSync(join(clientDir, 'dist'), siteDir, { recursive: true });

  // The browser tests drive the real service; without its binary the suite fails rather than skips.
  if (!existsSync(serverBin)) throw new Error(`${serverBin} is missing: run scripts/build.sh first`);
  const dataDir = mkdtempSync(join(tmpdir(), 'halvo-e2e-'));
  const child = spawn(serverBin, ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--seed', 'demo', '--client-dir', siteDir], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const match = await waitForLine(child, /listening on (http:\/\/127\.0\.0\.1:\d+).*demo owner (\S+) password (\S+)/, 'halvo-pos-server');
  process.env.E2E_BASE = match[1];
  process.env.E2E_EMAIL = match[2];
  process.env.E2E_PASSWORD = match[3];
  // For tests that add accounts the network cannot create (members with a password).
  process.env.E2E_DATA_DIR = dataDir;
  process.env.E2E_SERVER_BIN = serverBin;

  return async () => {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r(null) : child.once('exit', r)));
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(siteDir, { recursive: true, force: true });
  };
}
