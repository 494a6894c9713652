// A small WebDriver client for driving the terminal through WebKitWebDriver.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriver {
  constructor(base) {
    this.base = base;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }

  async start(binary) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
    });
    this.session = value.sessionId;
    return this;
  }

  async stop() {
    if (this.session) await this.request('DELETE', `/session/${this.session}`);
    this.session = undefined;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  url() {
    return this.request('GET', this.s('/url'));
  }

  run(script, ...args) {
    return this.request('POST', this.s('/execute/sync'), { script, args });
  }

  // `script` is an async function body; its result comes back.
  runAsync(script, ...args) {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async () => { ${script} })().then((v) => done({ ok: v }), (e) => done({ thrown: String(e && e.message ? e.message : e) }));`;
    return this.request('POST', this.s('/execute/async'), { script: wrapped, args }).then((r) => {
      if (r && 'thrown' in r) throw new Error(r.thrown);
      return r ? r.ok : r;
    });
  }

  // invoke through the host object: { value } or { error }.
  invoke(cmd, args = {}) {
    return this.runAsync(
      `try { return { value: await window.__HALVO_HOST__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}) }; }
       catch (e) { return { error: e }; }`,
    );
  }

  // The first element an XPath matches, waited for; its WebDriver reference.
  async element(xpath, timeoutMs = 10000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      try {
        const found = await this.request('POST', this.s('/element'), { using: 'xpath', value: xpath });
        return found[ELEMENT];
      } catch (e) {
        if (Date.now() > until) throw new Error(`no element for ${xpath}: ${e.message}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async click(xpath, timeoutMs) {
    const id = await this.element(xpath, timeoutMs);
    await this.request('POST', this.s(`/element/${id}/click`), {});
  }

  // Real key strokes, so the page's own input handling sees them.
  async type(xpath, text, timeoutMs) {
    const id = await this.element(xpath, timeoutMs);
    await this.request('POST', this.s(`/element/${id}/value`), { text });
  }

  async waitFor(script, timeoutMs = 10000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      try {
        const v = await this.run(script);
        if (v) return v;
      } catch {
        // the page may be between documents
      }
      if (Date.now() > until) throw new Error(`timed out waiting for: ${script}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}
