import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { env } from './env';
import { localJson, readPersisted } from './persist';

export type ServerMode = 'hosted' | 'self_host';

export interface ServerConfig {
  mode: ServerMode;
  customApiUrl: string | null;
  authUrl: string | null;
  uploadUrl: string | null;
  configured: boolean;
}

interface ServerConfigStore extends ServerConfig {
  chooseHosted(): void;
  chooseSelfHost(apiUrl: string, learned?: RuntimeUrls): void;
  /** Back to the choice screen, keeping the last choice there as its suggestion. */
  reopenChoice(): void;
}

export const SERVER_CONFIG_KEY = 'pos-server-config';

const DEFAULTS: ServerConfig = { mode: 'hosted', customApiUrl: null, authUrl: null, uploadUrl: null, configured: false };

export const useServerConfig = create<ServerConfigStore>()(
  persist(
    (set) => ({
      ...DEFAULTS,
      chooseHosted: () => set({ mode: 'hosted', customApiUrl: null, authUrl: null, uploadUrl: null, configured: true }),
      chooseSelfHost: (apiUrl, learned) =>
        set({ mode: 'self_host', customApiUrl: apiUrl, authUrl: learned?.authUrl ?? null, uploadUrl: learned?.uploadUrl ?? null, configured: true }),
      reopenChoice: () => set({ authUrl: null, uploadUrl: null, configured: false }),
    }),
    {
      name: SERVER_CONFIG_KEY,
      version: 0,
      storage: localJson,
      partialize: ({ mode, customApiUrl, authUrl, uploadUrl, configured }) => ({ mode, customApiUrl, authUrl, uploadUrl, configured }),
    },
  ),
);

export function withOneSlash(url: string): string {
  return `${url.replace(/\/+$/, '')}/`;
}

/**
 * A typed self-host address as an http(s) base ending in exactly one `/`, or null when unusable.
 * Without a scheme it is taken as http: people type `192.168.1.20:8080`, not URLs.
 */
export function normaliseServerUrl(input: string): string | null {
  const text = input.trim();
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `http://${text}`);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username || url.password || !url.hostname) return null;
  return withOneSlash(`${url.origin}${url.pathname}`);
}

function currentConfig(): ServerConfig {
  return { ...DEFAULTS, ...(readPersisted<ServerConfig>(SERVER_CONFIG_KEY) ?? {}) };
}

export function apiBase(config: ServerConfig = currentConfig()): string {
  if (config.mode === 'self_host' && config.customApiUrl) return withOneSlash(config.customApiUrl);
  return withOneSlash(env.apiUrl);
}

export function liveEventsUrl(config: ServerConfig = currentConfig()): string {
  const base = apiBase(config).replace(/\/+$/, '');
  const scheme = /^([a-z][a-z0-9+.-]*):\/\//i.exec(base);
  const rest = scheme ? base.slice(scheme[0].length) : base;
  const ws = scheme && scheme[1]!.toLowerCase() === 'https' ? 'wss://' : 'ws://';
  return `${ws}${rest}/pos/ws`;
}

/** A self-hosted service serves its own product pictures; hosted shops use the built-in file endpoint. */
export function imageFileBase(config: ServerConfig = currentConfig()): string | undefined {
  return config.mode === 'self_host' && config.customApiUrl ? config.customApiUrl : undefined;
}

export function signInUrl(config: ServerConfig = currentConfig()): string {
  if (config.mode === 'self_host' && config.authUrl) return config.authUrl.replace(/\/+$/, '');
  return env.authUrl;
}

export function signInRedirectUrl(config?: ServerConfig): string {
  const page = signInUrl(config);
  return `${page}${page.includes('?') ? '&' : '?'}redirect=pos`;
}

export interface RuntimeUrls {
  authUrl: string | null;
  uploadUrl: string | null;
}

const UNKNOWN: RuntimeUrls = { authUrl: null, uploadUrl: null };

function readUrls(body: unknown): RuntimeUrls & { found: boolean } {
  const urls = body && typeof body === 'object' ? (body as { urls?: unknown }).urls : undefined;
  if (!urls || typeof urls !== 'object') return { ...UNKNOWN, found: false };
  const u = urls as Record<string, unknown>;
  return {
    authUrl: typeof u.auth === 'string' ? u.auth : null,
    uploadUrl: typeof u.upload === 'string' ? u.upload : null,
    found: true,
  };
}

/**
 * Asks a self-hosted server for its addresses. Null when nothing answers at all (refused,
 * unknown host, or no answer within `timeoutMs`); any answer, even an error, means the
 * server is there and leaves what it did not tell unknown.
 */
export async function fetchRuntimeConfig(base: string, timeoutMs = 10000): Promise<RuntimeUrls | null> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  let res: Response;
  try {
    res = await fetch(`${base}runtime-config`, { headers: { Accept: 'application/json' }, signal: abort.signal });
  } catch {
    clearTimeout(timer);
    return null;
  }
  try {
    if (!res.ok) return UNKNOWN;
    const { authUrl, uploadUrl } = readUrls(await res.json());
    return { authUrl, uploadUrl };
  } catch {
    return UNKNOWN;
  } finally {
    clearTimeout(timer);
  }
}

/** Whether anything answers at `url`; the answer itself stays opaque (no CORS needed). */
export async function answers(url: string, timeoutMs = 10000): Promise<boolean> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    await fetch(url, { mode: 'no-cors', cache: 'no-store', credentials: 'omit', signal: abort.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The service this page is served by, as a base address, or null for a page from anywhere
 * else (the host's own origin, a static file server).
 */
export async function servingService(origin: string = window.location.origin, timeoutMs = 3000): Promise<string | null> {
  if (!/^https?:\/\//.test(origin)) return null;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const res = await fetch(`${origin}/runtime-config`, { headers: { Accept: 'application/json' }, signal: abort.signal });
    if (!res.ok) return null;
    return readUrls(await res.json()).found ? withOneSlash(origin) : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}
