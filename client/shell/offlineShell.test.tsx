import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { browser } from '../api/browser';
import { ErrorBoundary, reloadProbe } from './ErrorBoundary';
import { retryingLazy } from './retryingLazy';
import { mayRegister, onPaymentScreen, QUIET_MS, whenIdle } from './serviceWorker';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const failedDownload = () => new Error('Failed to fetch dynamically imported module: /assets/PaymentScreen-x.js');

describe('a screen whose download fails', () => {
  const screenModule = { default: () => <p>payment screen</p> };

  it('is downloaded again before anything fails', async () => {
    const load = vi.fn().mockRejectedValueOnce(failedDownload()).mockRejectedValueOnce(failedDownload()).mockResolvedValue(screenModule);
    const Screen = retryingLazy(load, [0, 0]);
    render(<ErrorBoundary><Suspense fallback={null}><Screen /></Suspense></ErrorBoundary>);
    expect(await screen.findByText('payment screen')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(3);
  });

  it('shows the error screen when every try fails, and Try again downloads anew', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(reloadProbe, 'pageComesBack').mockResolvedValue(false);
    const reload = vi.spyOn(browser, 'reload').mockImplementation(() => {});
    let serviceAway = true;
    const load = vi.fn(() => (serviceAway ? Promise.reject(failedDownload()) : Promise.resolve(screenModule)));
    const Screen = retryingLazy(load, [0]);
    render(<ErrorBoundary><Suspense fallback={null}><Screen /></Suspense></ErrorBoundary>);
    expect(await screen.findByText('Something went wrong')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);

    serviceAway = false;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
    expect(await screen.findByText('payment screen')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(3);
    expect(reload).not.toHaveBeenCalled();
  });
});

describe('the offline worker', () => {
  it.each<[string, boolean, boolean, boolean]>([
    ['http:', true, false, true],
    ['https:', true, false, true],
    // The host serves the page under its own scheme, and inside the host nothing registers.
    ['halvo:', true, false, false],
    ['http:', true, true, false],
    ['http:', false, false, false],
  ])('%s, workers %s, in host %s -> registers %s', (protocol, hasWorkers, host, expected) => {
    expect(mayRegister(protocol, hasWorkers, host)).toBe(expected);
  });

  it.each([
    ['/payment', true],
    ['/payment/12', true],
    ['/split-bill/7', true],
    ['/refund/3', true],
    ['/', false],
    ['/receipt', false],
    ['/payments-report', false],
  ])('%s is a payment screen: %s', (path, expected) => expect(onPaymentScreen(path)).toBe(expected));

  it('lets a new build in only once no sale is under way and the till has been left alone', () => {
    vi.useFakeTimers();
    let busy = true;
    const ready = vi.fn();
    whenIdle({ busy: () => busy }, ready);
    vi.advanceTimersByTime(QUIET_MS * 3);
    expect(ready).not.toHaveBeenCalled();

    busy = false;
    fireEvent.pointerDown(document.body);
    vi.advanceTimersByTime(QUIET_MS - 1000);
    expect(ready).not.toHaveBeenCalled();
    vi.advanceTimersByTime(2000);
    expect(ready).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(QUIET_MS * 3);
    expect(ready).toHaveBeenCalledTimes(1);
  });
});
