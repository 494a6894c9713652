import { execSync } from 'node:child_process';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { VitePWA } from 'vite-plugin-pwa';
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

// Paths the service answers itself: a page load of one of these must reach the service, never
// the cached app shell.
const SERVICE_PAGES = [/^\/signin/, /^\/auth\//, /^\/pos\//, /^\/business\//, /^\/runtime-config/, /^\/health/, /^\/upload/, /^\/files\//, /^\/images\//];

// The browser till keeps every screen of this build in a service worker's cache, so a reload or a
// screen opened for the first time still works while the service is away. Answers of the API are
// not cached here: the offline layer owns them. The worker is registered by shell/serviceWorker.ts,
// and waits until the till is idle before a new build takes over.
const offlineShell = VitePWA({
  strategies: 'generateSW',
  injectRegister: false,
  registerType: 'prompt',
  manifest: false,
  filename: 'sw.js',
  workbox: {
    globPatterns: ['**/*.{js,css,html,woff2,woff,png,ico,svg}'],
    globIgnores: ['**/node_modules/**', 'sw.js', 'workbox-*.js'],
    // Workbox silently leaves out files over its limit; no file of the build may be left out.
    maximumFileSizeToCacheInBytes: 8 * 1024 * 1024,
    navigateFallback: 'index.html',
    // Files (version.json, pictures) and the service's own pages go to the network.
    navigateFallbackDenylist: [...SERVICE_PAGES, /\/[^/?]+\.[^/?]+$/],
    cleanupOutdatedCaches: true,
    clientsClaim: true,
    skipWaiting: false,
    runtimeCaching: [],
    sourcemap: false,
  },
});

export default defineConfig({
  base: '/',
  plugins: [react(), versionFile(), offlineShell],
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
