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

/** A typed self-host address as an http(s) base ending in exactly one `/`, or null when unusable. */
export function normaliseServerUrl(input: string): string | null {
  const text = input.trim();
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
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

/**
 * Asks a self-hosted server for its addresses; any failure leaves both unknown. The choice
 * waits for this answer, so a server that never answers is given up after `timeoutMs`.
 */
export async function fetchRuntimeConfig(base: string, timeoutMs = 10000): Promise<RuntimeUrls> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const res = await fetch(`${base}runtime-config`, { headers: { Accept: 'application/json' }, signal: abort.signal });
    if (!res.ok) return { authUrl: null, uploadUrl: null };
    const body = (await res.json()) as { urls?: Record<string, unknown> } | null;
    const urls = body && typeof body === 'object' && body.urls && typeof body.urls === 'object' ? body.urls : {};
    return {
      authUrl: typeof urls.auth === 'string' ? urls.auth : null,
      uploadUrl: typeof urls.upload === 'string' ? urls.upload : null,
    };
  } catch {
    return { authUrl: null, uploadUrl: null };
  } finally {
    clearTimeout(timer);
  }
}
