// What every host test file needs: where the programs are, a private user
// profile for the window, and free loopback ports.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import net from 'node:net';
import path from 'node:path';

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
