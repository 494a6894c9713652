import { afterEach, describe, expect, it, vi } from 'vitest';
import { Channel, HOST_GLOBAL, inHost, invokeCommand, type HostApi } from './host';

function fakeHost() {
  const callbacks = new Map<number, (m: unknown) => void>();
  let nextId = 40;
  const host: HostApi & { post(id: number, m: unknown): void; callbacks: typeof callbacks } = {
    invoke: vi.fn(async () => 'ok'),
    transformCallback: (cb) => {
      nextId += 1;
      callbacks.set(nextId, cb);
      return nextId;
    },
    unregisterCallback: vi.fn((id: number) => void callbacks.delete(id)),
    post: (id, m) => callbacks.get(id)?.(m),
    callbacks,
  };
  window[HOST_GLOBAL] = host;
  return host;
}

afterEach(() => {
  delete window[HOST_GLOBAL];
});

describe('host presence and invoke', () => {
  it('knows the host only by its global object', async () => {
    expect(inHost()).toBe(false);
    await expect(invokeCommand('list_printers')).rejects.toThrow();
    const host = fakeHost();
    expect(inHost()).toBe(true);
    const args = { portName: '/dev/ttyUSB0', baudRate: 9600, ticket: { order_number: 'A1' } };
    await expect(invokeCommand('send_kds_ticket_serial', args, { headers: 1 })).resolves.toBe('ok');
    expect(host.invoke).toHaveBeenCalledWith('send_kds_ticket_serial', args, { headers: 1 });
    await invokeCommand('list_serial_ports');
    expect(host.invoke).toHaveBeenLastCalledWith('list_serial_ports', {}, undefined);
  });
});

describe('progress channel', () => {
  it('hands messages on strictly in index order and unregisters at the end marker', () => {
    const host = fakeHost();
    const got: unknown[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);

    host.post(channel.id, { index: 0, message: 'a' });
    host.post(channel.id, { index: 2, message: 'c' });
    host.post(channel.id, { index: 4, end: true });
    expect(got).toEqual(['a']);
    host.post(channel.id, { index: 3, message: 'd' });
    expect(got).toEqual(['a']);
    expect(host.unregisterCallback).not.toHaveBeenCalled();
    host.post(channel.id, { index: 1, message: 'b' });
    expect(got).toEqual(['a', 'b', 'c', 'd']);
    expect(host.unregisterCallback).toHaveBeenCalledWith(channel.id);
  });

  it('unregisters at once when the end arrives after everything before it', () => {
    const host = fakeHost();
    const got: unknown[] = [];
    const channel = new Channel((m) => got.push(m));
    host.post(channel.id, { index: 0, message: 1 });
    host.post(channel.id, { index: 1, end: true });
    expect(got).toEqual([1]);
    expect(host.callbacks.has(channel.id)).toBe(false);
  });
});
