import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { env } from './env';
import {
  answers, apiBase, fetchRuntimeConfig, servingService, imageFileBase, liveEventsUrl, normaliseServerUrl, signInRedirectUrl, signInUrl, SERVER_CONFIG_KEY,
  type ServerConfig,
} from './serverConfig';
import { startTestServer, type TestServer } from './testServer';

describe('self-host address normalisation', () => {
  it.each([
    ['http://10.0.0.5:8080', 'http://10.0.0.5:8080/'],
    ['  https://pos.example.com/api  ', 'https://pos.example.com/api/'],
    ['https://pos.example.com/api/', 'https://pos.example.com/api/'],
    ['https://pos.example.com/api///', 'https://pos.example.com/api/'],
    ['HTTP://Pos.Example.com', 'http://pos.example.com/'],
    ['ftp://pos.example.com', null],
    ['javascript:alert(1)', null],
    ['pos.example.com', 'http://pos.example.com/'],
    ['127.0.0.1:8080', 'http://127.0.0.1:8080/'],
    [' pos.shop.lan:8080/api ', 'http://pos.shop.lan:8080/api/'],
    ['localhost:8080', 'http://localhost:8080/'],
    ['mailto:someone@pos.example.com', null],
    ['http://user:secret@pos.example.com', null],
    ['http://', null],
    ['', null],
    ['   ', null],
  ])('%j -> %j', (input, expected) => expect(normaliseServerUrl(input)).toBe(expected));
});

const selfHost = (over: Partial<ServerConfig> = {}): ServerConfig => ({
  mode: 'self_host', customApiUrl: 'https://pos.example.com/api/', authUrl: null, uploadUrl: null, configured: true, ...over,
});

describe('derived addresses', () => {
  it.each<[string, ServerConfig, string, string, string, string | undefined]>([
    ['self-host https', selfHost(), 'https://pos.example.com/api/', 'wss://pos.example.com/api/pos/ws', env.authUrl, 'https://pos.example.com/api/'],
    ['self-host http with sign-in page', selfHost({ customApiUrl: 'http://10.0.0.5:8080', authUrl: 'http://10.0.0.5:8080/auth/' }), 'http://10.0.0.5:8080/', 'ws://10.0.0.5:8080/pos/ws', 'http://10.0.0.5:8080/auth', 'http://10.0.0.5:8080'],
    ['self-host mode without a URL', selfHost({ customApiUrl: null, authUrl: 'http://x/auth' }), `${env.apiUrl.replace(/\/+$/, '')}/`, '', 'http://x/auth', undefined],
    ['hosted ignores stored self-host addresses', { ...selfHost({ authUrl: 'http://x/auth' }), mode: 'hosted' }, `${env.apiUrl.replace(/\/+$/, '')}/`, '', env.authUrl, undefined],
  ])('%s', (_, config, base, ws, signIn, images) => {
    expect(apiBase(config)).toBe(base);
    if (ws) expect(liveEventsUrl(config)).toBe(ws);
    expect(signInUrl(config)).toBe(signIn);
    expect(imageFileBase(config)).toBe(images);
  });

  it('reads the persisted record afresh, and treats an unreadable one as hosted', () => {
    localStorage.setItem(SERVER_CONFIG_KEY, JSON.stringify({ state: selfHost(), version: 0 }));
    expect(apiBase()).toBe('https://pos.example.com/api/');
    localStorage.setItem(SERVER_CONFIG_KEY, '{not json');
    expect(apiBase()).toBe(`${env.apiUrl.replace(/\/+$/, '')}/`);
  });

  it('adds the redirect query to the sign-in page', () => {
    expect(signInRedirectUrl(selfHost({ authUrl: 'http://10.0.0.5/auth' }))).toBe('http://10.0.0.5/auth?redirect=pos');
    expect(signInRedirectUrl(selfHost({ authUrl: 'http://10.0.0.5/auth?tenant=2' }))).toBe('http://10.0.0.5/auth?tenant=2&redirect=pos');
  });
});

describe('runtime-config', () => {
  let server: TestServer;
  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(() => server.close());

  it('learns the sign-in and file addresses from the server', async () => {
    server.reply('/runtime-config', { body: { urls: { api: `${server.base}`, auth: `${server.base}auth`, upload: 7 } } });
    const urls = await fetchRuntimeConfig(server.base);
    expect(urls).toEqual({ authUrl: `${server.base}auth`, uploadUrl: null });
    expect(server.seen.at(-1)?.headers.accept).toBe('application/json');
  });

  it.each<[string, Parameters<TestServer['reply']>[1]]>([
    ['an error status', { status: 500, body: { urls: { auth: 'x' } } }],
    ['a body that is not JSON', { raw: '<html>', contentType: 'text/html' }],
    ['a JSON body without urls', { body: ['x'] }],
  ])('leaves both unknown on %s', async (_, reply) => {
    server.reply('/runtime-config', reply);
    expect(await fetchRuntimeConfig(server.base)).toEqual({ authUrl: null, uploadUrl: null });
  });

  it('tells a server that cannot be reached or never answers from one that answers', async () => {
    expect(await fetchRuntimeConfig('http://127.0.0.1:9/')).toBeNull();
    expect(await answers('http://127.0.0.1:9/signin')).toBe(false);
    const silent = createServer(() => {});
    await new Promise<void>((resolve) => silent.listen(0, '127.0.0.1', resolve));
    const { port } = silent.address() as AddressInfo;
    expect(await fetchRuntimeConfig(`http://127.0.0.1:${port}/`, 200)).toBeNull();
    expect(await answers(`http://127.0.0.1:${port}/signin`, 200)).toBe(false);
    silent.closeAllConnections();
    silent.close();
    server.reply('/signin', { status: 404, raw: 'no', contentType: 'text/plain' });
    expect(await answers(`${server.base}signin`)).toBe(true);
  });

  it('recognises the service a page is served by, and nothing else', async () => {
    const origin = server.base.replace(/\/$/, '');
    server.reply('/runtime-config', { body: { urls: { auth: `${server.base}signin` } } });
    expect(await servingService(origin)).toBe(server.base);
    server.reply('/runtime-config', { status: 404, raw: 'not found', contentType: 'text/plain' });
    expect(await servingService(origin)).toBeNull();
    server.reply('/runtime-config', { raw: '<!doctype html>', contentType: 'text/html' });
    expect(await servingService(origin)).toBeNull();
    expect(await servingService('halvo://localhost')).toBeNull();
  });
});
