#include "platform/page_script.hpp"

namespace halvo_pos::platform {
namespace {

constexpr std::string_view kHead = R"JS((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvo;
  if (!handler) return;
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

  async function invoke(cmd, args = {}, options = undefined) {
    const reply = JSON.parse(await post({ cmd: String(cmd), args: args ?? {}, options: options ?? null }));
    if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
    return reply.value;
  }

  // document.cookie for this origin, kept by the host.
  const jar = new Map(Object.entries()JS";

constexpr std::string_view kTail = R"JS());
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

  const api = Object.freeze({ invoke, transformCallback, unregisterCallback });
  Object.defineProperty(window, '__HALVO_HOST__', { value: api, enumerable: false });
  Object.defineProperty(window, '__HALVO_CALLBACK__', { value: runCallback, enumerable: false });
})();
)JS";

}  // namespace

std::string page_script(std::string_view cookies_json) {
  std::string out;
  out.reserve(kHead.size() + cookies_json.size() + kTail.size());
  out.append(kHead).append(cookies_json).append(kTail);
  return out;
}

}  // namespace halvo_pos::platform
