// The soak's page driver over WebKitWebDriver: the terminal window of the desktop host.
export function webkitDriver(driver) {
  return {
    run: (script, ...args) => driver.run(script, ...args),
    runAsync: (script, ...args) => driver.runAsync(script, ...args),
    // A notice over the button goes by itself in a few seconds; the cashier waits for it.
    click: async (xpath) => {
      const until = Date.now() + 15_000;
      for (;;) {
        try {
          return await driver.click(xpath, 30_000);
        } catch (err) {
          if (!/intercepted/.test(err.message) || Date.now() > until) throw err;
          await new Promise((r) => setTimeout(r, 250));
        }
      }
    },
    // Typing adds to what is there; a field typed into before is emptied first.
    type: async (xpath, text) => {
      const id = await driver.element(xpath, 30_000);
      const value = await driver.request('GET', driver.s(`/element/${id}/property/value`));
      if (value) await driver.request('POST', driver.s(`/element/${id}/clear`), {});
      await driver.request('POST', driver.s(`/element/${id}/value`), { text });
    },
    // The start-up gate may send the page on elsewhere (the PIN screen); the caller looks where it landed.
    navigate: async (route) => {
      await driver.run(`window.__soakOld = true; setTimeout(() => { location.href = ${JSON.stringify(`halvo://localhost${route}`)}; }, 0); return true;`);
      await driver.waitFor(`return !window.__soakOld && document.readyState === 'complete' && document.getElementById('root').childElementCount > 0`, 30_000);
    },
    reload: async () => {
      // The old document is marked, so the wait sees the new one.
      await driver.run(`window.__soakOld = true; setTimeout(() => location.reload(), 0); return true;`);
      await driver.waitFor(`return !window.__soakOld && document.readyState === 'complete' && document.getElementById('root').childElementCount > 0`, 30_000);
    },
  };
}
