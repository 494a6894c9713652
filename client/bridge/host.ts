// The client's side of the desktop host's command bridge.

/** What the desktop host places on `window` before the client's scripts run. */
export interface HostApi {
  invoke(command: string, args: Record<string, unknown>, options?: unknown): Promise<unknown>;
  /** Registers a callback for host messages and returns its numeric id. */
  transformCallback(callback: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  /** The service this till was set up with at start (an http(s) origin), if any. */
  readonly serviceUrl?: string | null;
}

export const HOST_GLOBAL = '__HALVO_HOST__';

declare global {
  interface Window {
    [HOST_GLOBAL]?: HostApi;
  }
}

function host(): HostApi | undefined {
  return typeof window === 'undefined' ? undefined : window[HOST_GLOBAL];
}

export function inHost(): boolean {
  return host() !== undefined && host() !== null;
}

/** The service the host was started with, for the first-run choice to suggest. */
export function hostServiceUrl(): string | null {
  const url = host()?.serviceUrl;
  return typeof url === 'string' && /^https?:\/\/[^/]+\/?$/i.test(url) ? url : null;
}

export function invokeCommand<T = unknown>(command: string, args: Record<string, unknown> = {}, options?: unknown): Promise<T> {
  const api = host();
  if (!api) return Promise.reject(new Error(`Native command ${command} needs the desktop app`));
  return api.invoke(command, args, options) as Promise<T>;
}

interface ChannelPost<T> {
  index: number;
  message?: T;
  end?: boolean;
}

/**
 * A progress channel for long-running host operations. The host may post out of order;
 * messages reach the handler strictly by index, and the callback goes once the end is reached.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private nextIndex = 0;
  private endIndex: number | null = null;
  private readonly waiting = new Map<number, T>();
  private closed = false;

  constructor(onmessage: (message: T) => void = () => {}) {
    const api = host();
    if (!api) throw new Error('Progress channels need the desktop app');
    this.onmessage = onmessage;
    this.id = api.transformCallback((raw) => this.receive(raw as ChannelPost<T>));
  }

  private receive(post: ChannelPost<T>): void {
    if (this.closed || !post || typeof post.index !== 'number') return;
    if (post.end) this.endIndex = post.index;
    else this.waiting.set(post.index, post.message as T);
    while (this.waiting.has(this.nextIndex)) {
      const message = this.waiting.get(this.nextIndex) as T;
      this.waiting.delete(this.nextIndex);
      this.nextIndex += 1;
      this.onmessage(message);
    }
    if (this.endIndex !== null && this.nextIndex >= this.endIndex) {
      this.closed = true;
      host()?.unregisterCallback(this.id);
    }
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
