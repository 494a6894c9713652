// The money screens as the till shows them, for a person to look at: the whole
// window at the screen's own size (run once per till size), written under
// screenshots/host/ in the artifacts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import {
  artifacts, automationBinary, binDir, button, goTo, listener, privateProfileEnv, seedTerminal, startDriver, startService,
} from './support.mjs';
import { WebDriver } from './webdriver.mjs';

const serverBinary = process.env.HALVO_SERVER_BIN ?? path.join(binDir, 'halvo-pos-server');
const shots = path.join(artifacts, 'screenshots', 'host');

let service;
let driverProcess;
let driver;
let printer;

before(async () => {
  if (!existsSync(serverBinary)) throw new Error(`no service binary at ${serverBinary}: run scripts/build.sh`);
  service = await startService(serverBinary);
  printer = await listener();
  driverProcess = await startDriver(privateProfileEnv());
  driver = new WebDriver(`http://127.0.0.1:${driverProcess.port}`);
  await driver.start(automationBinary);
  await driver.waitFor('return document.readyState === "complete" && location.href.startsWith("halvo://localhost/")');
});

after(async () => {
  await driver?.stop().catch(() => {});
  driverProcess?.process.kill();
  service?.process.kill();
  printer?.server.close();
});

async function shoot(name) {
  // Let toasts and transitions settle, then take the whole screen.
  await new Promise((r) => setTimeout(r, 600));
  const { width, height } = await driver.run('return { width: screen.width, height: screen.height }');
  mkdirSync(shots, { recursive: true });
  const file = path.join(shots, `${name}-${width}x${height}.png`);
  const r = spawnSync('import', ['-window', 'root', file]);
  assert.equal(r.status, 0, `screenshot ${file}`);
  console.log(`screenshot: ${file}`);
}

const pill = (name) => `//button[contains(@class,'pill-button')][translate(normalize-space(.), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')='${name}']`;
const typeInto = (placeholder, text) => driver.type(`//input[@placeholder=${JSON.stringify(placeholder)}]`, text);

test('settings, payment and the receipt after a sale', async () => {
  await seedTerminal(driver, service, {
    transport: 'network', name: '', serialPort: '', networkHost: '127.0.0.1', networkPort: printer.port, copies: 1, cashDrawerKick: true, drawerPin: 2,
  }, '/settings');
  await driver.element(button('Test connections'), 20000);
  // Clear of the toasts in the bottom corner, with room for the answers below.
  await driver.run(`document.querySelector('.health').scrollIntoView({ block: 'center' }); return true`);
  await driver.click(button('Test connections'));
  await driver.waitFor(`return document.querySelectorAll('.health-row').length > 0`, 15000);
  await driver.run(`document.querySelector('.health').scrollIntoView({ block: 'center' }); return true`);
  await shoot('settings');

  await goTo(driver, '/cash-drop');
  await driver.click(pill('float'), 20000);
  await typeInto('Amount', '200');
  await driver.click(`//button[normalize-space(.)='Record']`);
  await driver.waitFor(`return document.body.textContent.includes('Opening float set to $200.00')`, 15000);

  await goTo(driver, '/');
  await driver.click(`//*[contains(@class,'product-tile')][.//*[contains(@class,'product-name')][normalize-space(.)='Espresso']]`, 20000);
  await driver.click(`//button[starts-with(normalize-space(.), 'Charge ')]`);
  await driver.waitFor(`return location.pathname === '/payment'`);
  await driver.click(`//button[normalize-space(.)='Cash']`);
  await driver.type(`//label[contains(., 'Amount received')]//input`, '10');
  await driver.waitFor(`return document.body.textContent.includes('Change: $7.30')`);
  await shoot('payment-cash');
  await driver.click(button('Confirm Payment · $2.70'));
  await driver.waitFor(`return location.pathname === '/receipt'`, 20000);
  await printer.next(1);
  await shoot('receipt-after-sale');
});

test('cash drop, close session and day summary', async () => {

  await goTo(driver, '/cash-drop');
  await driver.click(pill('drop'), 20000);
  await typeInto('Amount', '100');
  await typeInto('Reason', 'to the safe');
  await driver.click(`//button[normalize-space(.)='Record']`);
  await driver.waitFor(`return document.body.textContent.includes('Cash drop recorded')`, 15000);
  await shoot('cash-drop');

  await goTo(driver, '/close-session');
  await typeInto('0.00', '100');
  await driver.waitFor(`return document.body.textContent.includes('Variance: -$2.70')`, 15000);
  await shoot('close-session');
  await driver.click(`//section[@class='close-panel']//button[normalize-space(.)='Close Session']`);
  await driver.waitFor(`return location.pathname === '/day-summary'`, 20000);
  await driver.waitFor(`return document.querySelector('[aria-label="Orders"]')`, 15000);
  await shoot('day-summary');
});
