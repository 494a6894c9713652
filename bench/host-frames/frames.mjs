// Frames the terminal paints while a command waits on a device, beside the
// same page idle, in one run: 5 s idle, then 5 s during a print_receipt to a
// pseudo-terminal nobody reads (the serial write's 5 s time-out), repeated.
// Run: bench/host-frames/run.sh
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver } from '../../native/tests/host/webdriver.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = process.env.HALVO_AUTOMATION_BIN ?? path.join(root, 'build/bin/halvo-pos-automation');
const rounds = Number(process.env.ROUNDS ?? 2);

const freePort = () =>
  new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });

// A receipt far bigger than a pseudo-terminal's buffer, so the write blocks.
const items = Array.from({ length: 100 }, (_, i) => ({
  name: `Item ${i}`, quantity: 1, unit_price: 1, total: 1,
  modifiers: Array.from({ length: 10 }, () => 'm'.repeat(190)), notes: null,
}));
const receipt = {
  business_name: 'Cafe', order_number: '1', items, subtotal: 100, tax_amount: 0, discount_amount: 0, tip_amount: 0,
  total: 100, payment_method: 'cash', amount_paid: 100, change_due: 0, open_drawer: false,
};

const holder = spawn('python3', ['-c', 'import os, pty, time\nm, s = pty.openpty()\nprint(os.ttyname(s), flush=True)\ntime.sleep(600)'], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const tty = await new Promise((resolve) => holder.stdout.once('data', (d) => resolve(d.toString().trim())));
const port = await freePort();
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
  await new Promise((r) => setTimeout(r, 2000));  // let the client settle
  const results = [];
  for (let round = 0; round < rounds; round++) {
    results.push(await driver.runAsync(`
      const patch = document.createElement('div');
      patch.style.cssText = 'position:fixed;left:0;top:0;width:64px;height:64px;z-index:2147483647';
      document.body.append(patch);
      let frames = 0, painting = true;
      const paint = () => {
        frames++;
        patch.style.background = 'hsl(' + ((frames * 37) % 360) + ', 90%, 50%)';
        if (painting) requestAnimationFrame(paint);
      };
      requestAnimationFrame(paint);
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      await sleep(5000);
      const idle = frames;
      const before = frames, t = performance.now();
      let error = null;
      try {
        await window.__HALVO_HOST__.invoke('print_receipt', {
          config: { transport: 'serial', target: ${JSON.stringify(tty)}, port: 9600 }, receipt: ${JSON.stringify(receipt)} });
      } catch (e) { error = String(e); }
      const busy = frames - before, busyMs = performance.now() - t;
      painting = false;
      patch.remove();
      return { idle, busy, busyMs, error };
    `));
  }
  await driver.stop();
  for (const [i, r] of results.entries()) {
    const busyPer5s = (r.busy * 5000) / r.busyMs;
    console.log(`round ${i + 1}: idle 5 s ${r.idle} frames; device time-out ${(r.busyMs / 1000).toFixed(2)} s ${r.busy} frames ` +
      `(${busyPer5s.toFixed(0)} per 5 s); ratio ${(busyPer5s / r.idle).toFixed(2)} (${r.error ?? 'no error?'})`);
  }
  const idle = results.reduce((a, r) => a + r.idle, 0);
  const busy = results.reduce((a, r) => a + (r.busy * 5000) / r.busyMs, 0);
  console.log(`frames during the device time-out / idle frames: ${(busy / idle).toFixed(2)} (target >= 0.9)`);
} finally {
  driverProcess.kill();
  holder.kill();
}
