import { execSync } from 'node:child_process';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const VERSION = '0.1.0';

function shortCommit(): string {
  try {
    return execSync('git rev-parse --short HEAD', { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  } catch {
    return 'unknown';
  }
}

// The build's own record of what it is; served beside the bundle.
function versionFile(): Plugin {
  return {
    name: 'halvo-version-file',
    apply: 'build',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: 'version.json',
        source: JSON.stringify({ version: VERSION, commit: shortCommit(), buildTime: new Date().toISOString() }, null, 2) + '\n',
      });
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [react(), versionFile()],
  define: {
    __APP_VERSION__: JSON.stringify(VERSION),
  },
  server: { host: '127.0.0.1' },
  preview: { host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    // Read by the bundle budget (bench/client) to find what the first screen loads.
    manifest: true,
  },
  test: {
    include: ['{shell,api,auth,config,money,live,offline,sale,bridge,layout,features,lint}/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    environmentOptions: { jsdom: { url: 'http://127.0.0.1:3000/' } },
    pool: 'threads',
    maxWorkers: 2,
    // The machine is shared; a first render in jsdom can take seconds under load.
    testTimeout: 20000,
    restoreMocks: true,
    setupFiles: ['./vitest.setup.ts'],
  },
});
