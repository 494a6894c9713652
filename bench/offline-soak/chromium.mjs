// The soak's page driver over a Playwright page (headless Chromium).
const call = (script, args, isAsync) => `(${isAsync ? 'async ' : ''}function () { ${script} }).apply(null, ${JSON.stringify(args)})`;

export function chromiumDriver(page, base, { timeoutMs = 10_000 } = {}) {
  return {
    run: (script, ...args) => page.evaluate(call(script, args, false)),
    runAsync: (script, ...args) => page.evaluate(call(script, args, true)),
    click: (xpath) => page.locator(`xpath=${xpath}`).first().click({ timeout: timeoutMs }),
    type: (xpath, text) => page.locator(`xpath=${xpath}`).first().fill(text, { timeout: timeoutMs }),
    navigate: async (route) => {
      await page.goto(base + route);
    },
    reload: async () => {
      await page.reload();
    },
  };
}
