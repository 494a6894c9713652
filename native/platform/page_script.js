// Runs first in every page of our own origin, before the page's scripts: the
// host API object (invoke, callbacks for progress channels) and a cookie API
// kept by the host. The host calls this function with the cookies it keeps and
// the service the till was set up with (an origin, or null).
(cookieSeed, serviceUrl) => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvo;
  if (!handler) return;
  // When the cookies change the host adds this script anew before taking the
  // old one away, so that no page can start with neither; a page that got both
  // keeps what the first set up and takes the newer cookies.
  if (window.__HALVO_RESEED__) {
    window.__HALVO_RESEED__(cookieSeed);
    return;
  }
  const post = (message) => handler.postMessage(JSON.stringify(message));

  // Callbacks the host can call later, e.g. progress channels.
  const callbacks = new Map();
  let nextId = 1;
  function transformCallback(callback, once = false) {
    const id = nextId++;
    callbacks.set(id, { callback, once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(payload);
  }

  // The host resolves with the answer as JSON text and rejects with the
  // command's error string as the message.
  const parse = (text) => JSON.parse(text);
  const reason = (error) => {
    throw error instanceof Error ? error.message : String(error);
  };
  function invoke(cmd, args = {}, options = undefined) {
    return post({ cmd: String(cmd), args: args ?? {}, options: options ?? null }).then(parse, reason);
  }

  // document.cookie for this origin, kept by the host.
  const jar = new Map(Object.entries(cookieSeed));
  const reseed = (seed) => {
    jar.clear();
    for (const [name, c] of Object.entries(seed)) jar.set(name, c);
  };
  Object.defineProperty(window, '__HALVO_RESEED__', { value: reseed, enumerable: false });
  const live = (now) => {
    for (const [name, c] of jar) if (c.expires !== null && c.expires <= now) jar.delete(name);
  };
  const readCookies = () => {
    live(Date.now());
    return Array.from(jar, ([name, c]) => (name === '' ? c.value : name + '=' + c.value)).join('; ');
  };
  const writeCookie = (text) => {
    const parts = String(text).split(';');
    const pair = parts.shift();
    const eq = pair.indexOf('=');
    const name = (eq < 0 ? '' : pair.slice(0, eq)).trim();
    const value = (eq < 0 ? pair : pair.slice(eq + 1)).trim();
    let expires = null;
    let maxAge = null;
    for (const part of parts) {
      const at = part.indexOf('=');
      const key = (at < 0 ? part : part.slice(0, at)).trim().toLowerCase();
      const val = at < 0 ? '' : part.slice(at + 1).trim();
      if (key === 'max-age' && /^-?\d+$/.test(val)) maxAge = Number(val);
      else if (key === 'expires') {
        const t = Date.parse(val);
        if (!Number.isNaN(t)) expires = t;
      } else if (key === 'domain') {
        // Only this host's own cookies can be set here.
        const domain = val.replace(/^\./, '').toLowerCase();
        if (domain !== '' && domain !== location.hostname) return;
      }
    }
    if (maxAge !== null) expires = maxAge <= 0 ? 0 : Date.now() + maxAge * 1000;
    const cookie = { value, expires };
    if (expires !== null && expires <= Date.now()) jar.delete(name);
    else jar.set(name, cookie);
    post({ cmd: '__cookie', args: { name, value, expires } }).catch(() => {});
  };
  Object.defineProperty(Document.prototype, 'cookie', {
    configurable: true,
    enumerable: true,
    get: readCookies,
    set: writeCookie,
  });

  const api = Object.freeze({
    invoke,
    transformCallback,
    unregisterCallback,
    serviceUrl: typeof serviceUrl === 'string' ? serviceUrl : null,
  });
  Object.defineProperty(window, '__HALVO_HOST__', { value: api, enumerable: false });
  Object.defineProperty(window, '__HALVO_CALLBACK__', { value: runCallback, enumerable: false });
}
