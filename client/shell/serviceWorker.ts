// The browser till's offline copy of this build (see vite.config.ts) and how a new build reaches it.
//
// A new worker is installed in the background and then waits: it takes over only at an idle
// moment (no cart lines, no payment screen, nobody touching the till for a few seconds), and the
// page reloads onto the new build at once, so a sale never runs half on one build, half on another.
import { browser } from '../api/browser';
import { inHost } from '../bridge/host';

export interface TillActivity {
  /** True while a sale is under way: lines in the cart or a payment screen open. */
  busy(): boolean;
}

// Screens that move money: a reload there would drop what the cashier is entering.
const PAYMENT_PATHS = [/^\/payment(\/|$)/, /^\/split-bill(\/|$)/, /^\/refund(\/|$)/];

export function onPaymentScreen(pathname: string): boolean {
  return PAYMENT_PATHS.some((re) => re.test(pathname));
}

/** Only a page served over http(s) gets a worker: the host's private scheme never does. */
export function mayRegister(protocol: string, hasWorkers: boolean, host: boolean): boolean {
  return hasWorkers && !host && (protocol === 'http:' || protocol === 'https:');
}

export const QUIET_MS = 3000;
const CHECK_MS = 1000;
const UPDATE_EVERY_MS = 30 * 60 * 1000;

/** Calls `ready` once the till is idle: not busy and untouched for `quietMs`. */
export function whenIdle(activity: TillActivity, ready: () => void, quietMs = QUIET_MS): () => void {
  let lastInput = Date.now();
  const touched = () => (lastInput = Date.now());
  const events = ['pointerdown', 'keydown', 'input'] as const;
  for (const e of events) window.addEventListener(e, touched, { capture: true, passive: true });
  const stop = () => {
    clearInterval(timer);
    for (const e of events) window.removeEventListener(e, touched, { capture: true });
  };
  const check = () => {
    if (activity.busy() || Date.now() - lastInput < quietMs) return;
    stop();
    ready();
  };
  const timer = setInterval(check, CHECK_MS);
  return stop;
}

export function startServiceWorker(activity: TillActivity): void {
  if (!mayRegister(window.location.protocol, 'serviceWorker' in navigator, inHost())) return;
  const workers = navigator.serviceWorker;
  // The first install claims the page with no reload; only a change from one build to another reloads.
  let hadController = workers.controller !== null;
  let reloading = false;
  workers.addEventListener('controllerchange', () => {
    if (!hadController) {
      hadController = true;
      return;
    }
    if (reloading) return;
    reloading = true;
    // Another tab may have let the new build in; this one still waits for its own sale to end.
    whenIdle(activity, () => browser.reload(), 0);
  });

  let waitingFor: ServiceWorker | null = null;
  const offer = (worker: ServiceWorker | null) => {
    if (!worker || worker === waitingFor || !workers.controller) return;
    waitingFor = worker;
    whenIdle(activity, () => worker.postMessage({ type: 'SKIP_WAITING' }));
  };

  workers
    .register('/sw.js', { scope: '/', updateViaCache: 'none' })
    .then((registration) => {
      offer(registration.waiting);
      registration.addEventListener('updatefound', () => {
        const installing = registration.installing;
        installing?.addEventListener('statechange', () => {
          if (installing.state === 'installed') offer(registration.waiting ?? installing);
        });
      });
      // A till stays on one page all day: look for a new build now and then, and when it is seen again.
      const look = () => void registration.update().catch(() => undefined);
      setInterval(look, UPDATE_EVERY_MS);
      document.addEventListener('visibilitychange', () => document.visibilityState === 'visible' && look());
      window.addEventListener('online', look);
    })
    .catch((err: unknown) => console.warn('[offline-shell] service worker not registered', err));
}
