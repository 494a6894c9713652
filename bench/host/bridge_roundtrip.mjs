// Bridge round trip inside the terminal: an invoke that fails fast in
// validation, beside a bare message to the same handler, in the same run.
// Run: scripts/with-display.sh node bench/host/bridge_roundtrip.mjs
// (HALVO_AUTOMATION_BIN=path measures another build of the terminal.)
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver } from '../../native/tests/host/webdriver.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = process.env.HALVO_AUTOMATION_BIN ?? path.join(root, 'build/bin/halvo-pos-automation');
const rounds = Number(process.env.ROUNDS ?? 6000);

const port = await new Promise((resolve) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => {
    const p = s.address().port;
    s.close(() => resolve(p));
  });
});
const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
try {
  const driver = new WebDriver(`http://127.0.0.1:${port}`);
  for (let i = 0; ; i++) {
    try {
      await driver.start(binary);
      break;
    } catch (e) {
      if (i > 50) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  await driver.waitFor('return document.readyState === "complete"');
  const result = await driver.runAsync(`
    const rounds = ${rounds};
    const handler = window.webkit.messageHandlers.halvo;
    const host = window.__HALVO_HOST__;
    // The page clock is coarse, so time batches of 100 and take the median
    // batch. The two kinds alternate batch by batch, so that a busy machine
    // slows both alike.
    const paths = {
      bare: () => handler.postMessage(0).catch(() => {}),
      invoke: () => host.invoke('open_cash_drawer_network', { host: '', port: 9100, pin: 2 }).catch(() => {}),
    };
    const batches = { bare: [], invoke: [] };
    for (let i = 0; i < 200; i++) for (const fn of Object.values(paths)) await fn();
    for (let b = 0; b < rounds / 100; b++) {
      for (const [name, fn] of Object.entries(paths)) {
        const t = performance.now();
        for (let i = 0; i < 100; i++) await fn();
        batches[name].push((performance.now() - t) / 100);
      }
    }
    const stats = (v) => {
      v.sort((a, b) => a - b);
      return { median: v[v.length >> 1], p95: v[Math.floor(v.length * 0.95)] };
    };
    const bare = stats(batches.bare);
    const invoke = stats(batches.invoke);
    return { bare, invoke };
  `);
  await driver.stop();
  const f = (x) => `${(x * 1000).toFixed(0)} us`;
  console.log(`rounds: ${rounds}`);
  console.log(`bare message round trip:      median ${f(result.bare.median)} per call (p95 of batches ${f(result.bare.p95)})`);
  console.log(`invoke failing in validation: median ${f(result.invoke.median)} per call (p95 of batches ${f(result.invoke.p95)})`);
  console.log(`ratio (invoke / bare, medians): ${(result.invoke.median / result.bare.median).toFixed(2)}`);
} finally {
  driverProcess.kill();
}
