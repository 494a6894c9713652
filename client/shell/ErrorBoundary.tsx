import { Component, type ErrorInfo, type ReactNode } from 'react';
import { browser } from '../api/browser';
import { retryFailedScreens } from './retryingLazy';
import { reportError } from './telemetry';

const CHUNK_FAILURES = [
  /failed to fetch dynamically imported module/i,
  /importing a module script failed/i,
  /loading chunk \d+ failed/i,
  /chunkloaderror/i,
  /error loading dynamically imported module/i,
  /unable to preload css/i,
];

export const RELOAD_KEY = 'halvo:dynamic-import-reload';

export function isChunkLoadFailure(message: string): boolean {
  return CHUNK_FAILURES.some((re) => re.test(message));
}

/** Reloads once per address after a failed screen load; false when it already did (or cannot tell). */
export function reloadOnceForAddress(): boolean {
  const address = `${window.location.origin}${window.location.pathname}${window.location.search}`;
  try {
    if (sessionStorage.getItem(RELOAD_KEY) === address) return false;
    sessionStorage.setItem(RELOAD_KEY, address);
  } catch {
    return false;
  }
  browser.reload();
  return true;
}

/**
 * Whether a reload would bring the till back rather than the browser's error page: true when this
 * build's worker serves the page, or the service that serves it answers.
 */
export const reloadProbe = {
  async pageComesBack(): Promise<boolean> {
    if (typeof navigator !== 'undefined' && navigator.serviceWorker?.controller) return true;
    try {
      const res = await fetch('/index.html', { method: 'HEAD', cache: 'no-store' });
      return res.ok;
    } catch {
      return false;
    }
  },
};

interface State {
  error: Error | null;
  reloading: boolean;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null, reloading: false };

  static getDerivedStateFromError(error: Error): Partial<State> {
    // A failed download may end in a reload: no error screen flashes up before it.
    return { error, reloading: isChunkLoadFailure(String(error?.message ?? '')) };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    reportError(error, info.componentStack ?? undefined);
    if (!isChunkLoadFailure(String(error?.message ?? ''))) return;
    // The download was already tried again (retryingLazy); a reload helps when a new build replaced
    // the files, and must not trade the till for the browser's error page while the service is away.
    void reloadProbe.pageComesBack().then((comesBack) => {
      if (!comesBack || !reloadOnceForAddress()) this.setState({ reloading: false });
    });
  }

  private tryAgain = () => {
    retryFailedScreens();
    this.setState({ error: null });
  };

  override render() {
    const { error, reloading } = this.state;
    if (!error) return this.props.children;
    if (reloading) return null;
    return (
      <div className="centred-notice" role="alert">
        <h1>Something went wrong</h1>
        <p className="muted">{error.message || 'An unexpected error occurred. Try again or refresh the page.'}</p>
        <div className="dialog-buttons">
          <button type="button" className="button" onClick={this.tryAgain}>
            Try again
          </button>
          <button type="button" className="button primary" onClick={() => browser.reload()}>
            Reload
          </button>
        </div>
      </div>
    );
  }
}
