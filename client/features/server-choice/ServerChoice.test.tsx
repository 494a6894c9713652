import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startTranslations } from '../../layout/i18n';
import { ServerChoice } from './ServerChoice';
import { useServerConfig } from '../../api/serverConfig';
import { startTestServer, type TestServer } from '../../api/testServer';

let server: TestServer;
beforeAll(async () => {
  startTranslations();
  server = await startTestServer();
});
afterAll(() => server.close());
beforeEach(() => useServerConfig.setState({ mode: 'hosted', customApiUrl: null, authUrl: 'stale', uploadUrl: 'stale', configured: false }));
afterEach(cleanup);

describe('server choice', () => {
  it('hosted: clears the addresses and completes without asking anyone', () => {
    render(<ServerChoice />);
    expect(screen.getByRole('radio', { name: /Halvo cloud/ }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(useServerConfig.getState()).toMatchObject({ mode: 'hosted', customApiUrl: null, authUrl: null, uploadUrl: null, configured: true });
  });

  it('self-host: refuses other schemes, then stores one trailing slash and what the server tells', async () => {
    server.reply('/pos-api/runtime-config', { body: { urls: { auth: 'http://127.0.0.1/signin', upload: 'http://127.0.0.1/upload' } } });
    render(<ServerChoice />);
    fireEvent.click(screen.getByRole('radio', { name: /Self-hosted server/ }));
    const field = screen.getByLabelText('Server address') as HTMLInputElement;
    expect([field.type, field.autocomplete]).toEqual(['url', 'off']);

    fireEvent.change(field, { target: { value: 'ftp://127.0.0.1/pos-api' } });
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(screen.getByRole('alert').textContent).toBe('Enter a valid http:// or https:// address.');
    expect(useServerConfig.getState().configured).toBe(false);

    fireEvent.change(field, { target: { value: ` ${server.base}pos-api ` } });
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeTruthy();
    await screen.findByRole('button', { name: 'Continue' }, { timeout: 5000 });
    expect(useServerConfig.getState()).toMatchObject({
      mode: 'self_host',
      customApiUrl: `${server.base}pos-api/`,
      authUrl: 'http://127.0.0.1/signin',
      uploadUrl: 'http://127.0.0.1/upload',
      configured: true,
    });
  });
});
