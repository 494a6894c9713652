// A short shift through the real client while the service dies: sales rung up on the sale
// screen while the service is killed and restarted, the line to it is cut, and the page is
// reloaded while the till is catching up. The service must end up with exactly what was rung up.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from '@playwright/test';
import { chromiumDriver } from '../../bench/offline-soak/chromium.mjs';
import { compare, describePlan, formatCounts, makePlan, ringUp, SEED_STORAGE, startRig, tillStorage, type Rig } from '../../bench/offline-soak/soak.mjs';


const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const SEED = Number(process.env.SOAK_SEED ?? 20261215);

let pageServer: ChildProcess | null = null;
let rig: Rig | null = null;
let work = '';

test.afterAll(async () => {
  await rig?.stop();
  pageServer?.kill();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('30 sales through two SIGKILLs, a cut and a reload mid-replay reach the service exactly once', async ({ page, context }) => {
  test.setTimeout(170_000);
  work = mkdtempSync(join(tmpdir(), 'halvo-soak-e2e-'));
  // The page comes from its own server, so it still loads while the service is down.
  pageServer = spawn(process.execPath, [join(clientDir, 'e2e', 'static-server.mjs'), '0', join(clientDir, 'dist')], { stdio: ['ignore', 'pipe', 'ignore'] });
  const pageBase = await new Promise<string>((ok, fail) => {
    pageServer!.stdout!.on('data', (c: Buffer) => {
      const m = /static on (http:\/\/127\.0\.0\.1:\d+)/.exec(c.toString());
      if (m) ok(m[1]!);
    });
    pageServer!.once('exit', () => fail(new Error('page server ended')));
  });
  rig = await startRig({ binary: process.env.E2E_SERVER_BIN!, dataDir: work, allowedOrigin: pageBase });

  const plan = makePlan({ seed: SEED, sales: 30, kills: 2, cuts: 1, replayReloads: 1, offlineReloads: 1, dropEvery: 12 });
  console.log(describePlan(plan));
  await context.addCookies([{ name: 'token', value: rig.token, url: pageBase }]);
  await page.goto(`${pageBase}/version.json`);
  await page.evaluate(`(function () { ${SEED_STORAGE} }).apply(null, ${JSON.stringify([tillStorage(rig), rig.token])})`);
  await page.goto(`${pageBase}/`);

  const t0 = Date.now();
  const { rung, pending } = await ringUp(chromiumDriver(page, pageBase), rig.line, plan, { log: (l: string) => console.log(`${((Date.now() - t0) / 1000).toFixed(1)}s ${l}`), drainTimeoutMs: 60_000 });
  console.log(`${((Date.now() - t0) / 1000).toFixed(1)}s rung up, nothing pending after ${rung.drainMs} ms`);
  const result = compare(rung, await rig.records(), pending);
  console.log(formatCounts(result));
  expect(rig.service.kills).toBe(2);
  expect(rung.reloads.midReplay).toBe(1);
  expect(result.problems).toEqual([]);
});
