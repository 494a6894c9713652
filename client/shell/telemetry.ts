// Usage analytics and error reporting. Each stays off unless its build-time key is set;
// no collector is wired into this build, so with a key set only the hooks are live.
import { env } from '../api/env';

type FlagListener = () => void;

const state = {
  app: '',
  analytics: false,
  errors: false,
  flags: new Map<string, boolean>(),
  listeners: new Set<FlagListener>(),
};

function consentGranted(): boolean {
  return document.cookie.split(';').some((c) => c.trim() === 'halvo-consent=granted');
}

export function startTelemetry(app: string): void {
  state.app = app;
  state.errors = env.errorReportingKey !== '';
  if (env.analyticsKey === '') return;
  state.analytics = consentGranted();
  window.addEventListener('halvo-consent-change', (e) => {
    const detail = (e as CustomEvent<unknown>).detail;
    if (detail === 'granted' || (detail as { value?: unknown } | null)?.value === 'granted') state.analytics = true;
  });
}

export function reportError(_error: unknown, _componentStack?: string): void {
  if (!state.errors) return;
}

/** The remote answer for a flag, when the analytics service gave one. */
export function remoteFlag(name: string): boolean | undefined {
  return state.analytics ? state.flags.get(name) : undefined;
}

export function onFlagsChanged(listener: FlagListener): () => void {
  state.listeners.add(listener);
  return () => state.listeners.delete(listener);
}
