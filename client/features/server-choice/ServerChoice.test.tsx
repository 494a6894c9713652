import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { env } from '../../api/env';
import { startTranslations } from '../../layout/i18n';
import { ServerChoice } from './ServerChoice';
import { useServerConfig } from '../../api/serverConfig';
import { startTestServer, type TestServer } from '../../api/testServer';

// Nothing listens on the discard port of loopback: a refused connection.
const REFUSING = 'http://127.0.0.1:9/';
const hostedSignIn = env.authUrl;

let server: TestServer;
beforeAll(async () => {
  startTranslations();
  server = await startTestServer();
});
afterAll(() => {
  env.authUrl = hostedSignIn;
  server.close();
});
beforeEach(() => {
  server.reset();
  useServerConfig.setState({ mode: 'hosted', customApiUrl: null, authUrl: 'stale', uploadUrl: 'stale', configured: false });
});
afterEach(() => {
  cleanup();
  delete window.__HALVO_HOST__;
});

const cont = () => fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
const settled = () => screen.findByRole('button', { name: 'Continue' }, { timeout: 5000 });

describe('server choice', () => {
  it('hosted: a platform that does not answer is not stored; one that answers completes with no addresses', async () => {
    env.authUrl = `${REFUSING}signin`;
    render(<ServerChoice />);
    expect(screen.getByRole('radio', { name: /Halvo cloud/ }).getAttribute('aria-checked')).toBe('true');
    cont();
    expect((await screen.findByRole('alert', {}, { timeout: 5000 })).textContent).toMatch(/^The Halvo cloud cannot be reached/);
    expect(useServerConfig.getState().configured).toBe(false);

    env.authUrl = `${server.base}signin`;
    cont();
    await settled();
    expect(useServerConfig.getState()).toMatchObject({ mode: 'hosted', customApiUrl: null, authUrl: null, uploadUrl: null, configured: true });
  });

  it('self-host: refuses other schemes, then stores one trailing slash and what the server tells', async () => {
    server.reply('/pos-api/runtime-config', { body: { urls: { auth: 'http://127.0.0.1/signin', upload: 'http://127.0.0.1/upload' } } });
    render(<ServerChoice />);
    fireEvent.click(screen.getByRole('radio', { name: /Self-hosted server/ }));
    const field = screen.getByLabelText('Server address') as HTMLInputElement;
    expect([field.type, field.autocomplete]).toEqual(['url', 'off']);

    fireEvent.change(field, { target: { value: 'ftp://127.0.0.1/pos-api' } });
    cont();
    expect(screen.getByRole('alert').textContent).toBe('Enter a valid http:// or https:// address.');
    expect(useServerConfig.getState().configured).toBe(false);

    fireEvent.change(field, { target: { value: ` ${server.base}pos-api ` } });
    cont();
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeTruthy();
    await settled();
    expect(useServerConfig.getState()).toMatchObject({
      mode: 'self_host',
      customApiUrl: `${server.base}pos-api/`,
      authUrl: 'http://127.0.0.1/signin',
      uploadUrl: 'http://127.0.0.1/upload',
      configured: true,
    });
  });

  it('self-host: an address without a scheme is http; one that refuses says so and can be chosen again', async () => {
    render(<ServerChoice />);
    fireEvent.click(screen.getByRole('radio', { name: /Self-hosted server/ }));
    const field = screen.getByLabelText('Server address') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '127.0.0.1:9' } });
    cont();
    await settled();
    expect(screen.getByRole('alert').textContent).toMatch(/^Nothing answers at http:\/\/127\.0\.0\.1:9\/\./);
    expect(field.value).toBe(REFUSING);
    expect(useServerConfig.getState().configured).toBe(false);

    // Any answer, even one without addresses, means the server is there.
    fireEvent.change(field, { target: { value: server.base.replace(/^http:\/\//, '') } });
    expect(screen.queryByRole('alert')).toBeNull();
    cont();
    await settled();
    expect(useServerConfig.getState()).toMatchObject({ mode: 'self_host', customApiUrl: server.base, authUrl: null, configured: true });
  });

  it.each<[string, { host: string; stored?: string }, string]>([
    ['the service the host was started with', { host: 'http://127.0.0.1:8080' }, 'http://127.0.0.1:8080'],
    ['the last choice, over the host', { host: 'http://127.0.0.1:8080', stored: 'http://10.0.0.5:8080/' }, 'http://10.0.0.5:8080/'],
  ])('opens with %s chosen and filled in', (_, { host, stored }, expected) => {
    window.__HALVO_HOST__ = { invoke: async () => null, transformCallback: () => 0, unregisterCallback: () => {}, serviceUrl: host };
    if (stored) useServerConfig.setState({ mode: 'self_host', customApiUrl: stored });
    render(<ServerChoice />);
    expect(screen.getByRole('radio', { name: /Self-hosted server/ }).getAttribute('aria-checked')).toBe('true');
    expect((screen.getByLabelText('Server address') as HTMLInputElement).value).toBe(expected);
  });
});
