// A small WebDriver client for driving the terminal through WebKitWebDriver.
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
