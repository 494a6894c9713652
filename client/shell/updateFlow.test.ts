import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HOST_GLOBAL, type HostApi } from '../bridge/host';

type Post = { index: number; message?: unknown; end?: boolean };

function installHost(check: unknown, events: Post[] = [], install: () => Promise<unknown> = async () => null) {
  const callbacks = new Map<number, (m: unknown) => void>();
  const calls: string[] = [];
  const host: HostApi = {
    transformCallback: (cb) => {
      callbacks.set(1, cb);
      return 1;
    },
    unregisterCallback: (id) => void callbacks.delete(id),
    invoke: async (cmd, args) => {
      calls.push(cmd);
      if (cmd === 'plugin:updater|check') {
        expect(args).toEqual({ timeout: 10000 });
        if (check instanceof Error) throw check;
        return check;
      }
      if (cmd === 'plugin:updater|download_and_install') {
        expect(JSON.parse(JSON.stringify(args))).toEqual({ onEvent: '__CHANNEL__:1', rid: 9 });
        for (const e of events) callbacks.get(1)?.(e);
        return install();
      }
      return null;
    },
  };
  window[HOST_GLOBAL] = host;
  return calls;
}

let notices: string[];
// The flow keeps a once-per-page flag, so every test loads it (and its toast service) afresh.
async function freshFlow() {
  vi.resetModules();
  const { toast } = await import('../layout/toast');
  for (const kind of ['loading', 'success', 'error'] as const) {
    vi.spyOn(toast, kind).mockImplementation((message: string) => {
      notices.push(`${kind}: ${message}`);
      return 'n1';
    });
  }
  return import('./updateFlow');
}

beforeEach(() => {
  notices = [];
});
afterEach(() => {
  delete window[HOST_GLOBAL];
});

const run = async () => (await freshFlow()).runUpdateFlow(0);
const update = { rid: 9, version: '0.2.0', currentVersion: '0.1.0' };
const progress = (index: number, event: string, data?: object): Post => ({ index, message: { event, data } });

describe('update flow', () => {
  it('does nothing outside the host', async () => {
    await run();
    expect(notices).toEqual([]);
  });

  it('stops silently when there is no update', async () => {
    const calls = installHost(null);
    await run();
    expect(calls).toEqual(['plugin:updater|check']);
    expect(notices).toEqual([]);
  });

  it('shows capped progress, then restarts', async () => {
    const calls = installHost(update, [
      progress(0, 'Started', { contentLength: 200 }),
      progress(2, 'Progress', { chunkLength: 99 }),
      progress(1, 'Progress', { chunkLength: 101 }),
      progress(3, 'Finished'),
      { index: 4, end: true },
    ]);
    await run();
    expect(notices).toEqual([
      'loading: Installing Halvo POS 0.2.0...',
      'loading: Installing Halvo POS 0.2.0... 51%',
      'loading: Installing Halvo POS 0.2.0... 99%',
      'success: Update installed. Restarting POS...',
    ]);
    expect(calls).toEqual(['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart']);
  });

  it('shows no percentage without a total size', async () => {
    installHost(update, [progress(0, 'Started', {}), progress(1, 'Progress', { chunkLength: 10 })]);
    await run();
    expect(notices).toEqual(['loading: Installing Halvo POS 0.2.0...', 'success: Update installed. Restarting POS...']);
  });

  it('reports a failed install, and keeps a failed check silent', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    installHost(update, [], async () => Promise.reject('signature mismatch'));
    await run();
    expect(notices).toEqual(['loading: Installing Halvo POS 0.2.0...', 'error: Unable to install POS update']);
    expect(warn).toHaveBeenCalledWith('[desktop-updater] update check failed', 'signature mismatch');

    notices.length = 0;
    installHost(new Error('offline'));
    await run();
    expect(notices).toEqual([]);
    expect(warn).toHaveBeenCalledTimes(2);
  });

  it('runs once per page load', async () => {
    const calls = installHost(null);
    const { runUpdateFlow } = await freshFlow();
    await runUpdateFlow(0);
    await runUpdateFlow(0);
    expect(calls).toEqual(['plugin:updater|check']);
  });
});
