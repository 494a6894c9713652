// Lazy screens that survive a failed download: each load is tried again a few times before the
// error screen shows, and the error screen's "Try again" downloads anew.
import { createElement, lazy, type ComponentProps, type ComponentType, type LazyExoticComponent } from 'react';

export const RETRY_DELAYS_MS = [400, 1200, 3000];

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function withRetries<T>(load: () => Promise<T>, delays: readonly number[] = RETRY_DELAYS_MS): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await load();
    } catch (err) {
      if (attempt >= delays.length) throw err;
      await sleep(delays[attempt]!);
    }
  }
}

// Bumped by the error screen's "Try again": screens that failed before it load anew.
let generation = 0;

export function retryFailedScreens(): void {
  generation += 1;
}

/**
 * Like `lazy`, but a failure is not kept for good: after "Try again" (`retryFailedScreens`) the
 * next render builds a fresh lazy component and downloads again. Until then React's own retries
 * of the render see the same failure, so a screen that cannot load does not download in a loop.
 */
export function retryingLazy<C extends ComponentType<any>>(load: () => Promise<{ default: C }>, delays: readonly number[] = RETRY_DELAYS_MS): C {
  let failedIn: number | null = null;
  const make = () =>
    lazy(() =>
      withRetries(load, delays).catch((err: unknown) => {
        failedIn = generation;
        throw err;
      }),
    );
  let current: LazyExoticComponent<C> = make();
  function RetryingScreen(props: ComponentProps<C>) {
    if (failedIn !== null && failedIn !== generation) {
      failedIn = null;
      current = make();
    }
    return createElement(current, props);
  }
  return RetryingScreen as unknown as C;
}
