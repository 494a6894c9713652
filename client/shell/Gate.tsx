import { useCallback, useEffect, useRef, useState } from 'react';
import { tokenCookie } from '../api/cookies';
import { api } from '../api/catalogue';
import { unwrap } from '../api/http';
import { answers, signInUrl, useServerConfig } from '../api/serverConfig';
import { inHost } from '../bridge/host';
import { useTheme } from '../layout/theme';
import { toPositiveInt } from '../api/persist';
import { restoreSession } from '../auth/restore';
import { useActiveCart } from '../sale/activeCart';
import { useEmployeeSession } from '../auth/employeeSession';
import { isProfile, useSettings } from '../config/settings';
import { useTerminalContext } from '../auth/terminalContext';
import { useUser } from '../auth/user';
import { retryingLazy } from './retryingLazy';
import { runUpdateFlow } from './updateFlow';

// Each first screen downloads only its own code. The translations serve the server choice alone,
// so they come with it.
let translated = false;
const serverChoice = () =>
  Promise.all([import('../features/server-choice'), import('../layout/i18n')]).then(([screens, i18n]) => {
    if (!translated) i18n.startTranslations();
    translated = true;
    return screens;
  });
const ServerChoice = retryingLazy(() => serverChoice().then((m) => ({ default: m.ServerChoice })));
const ServerUnreachable = retryingLazy(() => serverChoice().then((m) => ({ default: m.ServerUnreachable })));
const LocationPicker = retryingLazy(() => import('../features/sign-in').then((m) => ({ default: m.LocationPicker })));
const StaffPinScreen = retryingLazy(() => import('../features/sign-in').then((m) => ({ default: m.StaffPinScreen })));
const WorkingTerminal = retryingLazy(() => import('./WorkingTerminal').then((m) => ({ default: m.WorkingTerminal })));

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);

/** Applies the service's POS settings record, in a fixed order. */
export function applyPosSettings(answer: unknown): void {
  const record = isRecord(answer) ? answer.settings : undefined;
  if (!isRecord(record)) return;
  const settings = useSettings.getState();
  if (isProfile(record.businessProfile)) settings.setBusinessProfile(record.businessProfile);
  if (isRecord(record.features)) settings.mergeFeatures(record.features);
  if (typeof record.receiptFooter === 'string') settings.setReceiptFooter(record.receiptFooter);
  if (typeof record.theme === 'string' && record.theme) useTheme.getState().applyServiceTheme(record.theme);
}

/**
 * Session restore, but a sign-in page that does not answer is never opened: leaving for it
 * would strand the window on a browser error page, and every reload would go back there.
 */
function useRestore(configured: boolean) {
  const [checking, setChecking] = useState(false);
  const [unreachable, setUnreachable] = useState(false);
  const restored = useRef(false);
  const attempt = useRef(0);

  const restore = useCallback(() => {
    const run = ++attempt.current;
    if (tokenCookie()) {
      restoreSession();
      return;
    }
    setChecking(true);
    void answers(signInUrl()).then((ok) => {
      if (run !== attempt.current) return;
      setChecking(false);
      setUnreachable(!ok);
      if (ok) restoreSession();
    });
  }, []);

  useEffect(() => {
    if (!configured) {
      // A new choice restores afresh.
      restored.current = false;
      attempt.current++;
      setChecking(false);
      setUnreachable(false);
      return;
    }
    if (restored.current) return;
    restored.current = true;
    restore();
  }, [configured, restore]);

  return { checking, unreachable, retry: restore };
}

function useGateEffects(configured: boolean) {
  useEffect(() => {
    if (inHost()) void runUpdateFlow();
  }, []);

  const restore = useRestore(configured);

  const business = useUser((s) => s.businessProfile);
  useEffect(() => {
    if (!business?.name) return;
    // Only a change on the account replaces what was typed on the settings screen.
    useSettings.getState().applyAccountBusiness({
      name: business.name,
      address: typeof business.address === 'string' ? business.address : '',
      phone: typeof business.contactPhone === 'string' ? business.contactPhone : '',
    });
  }, [business]);

  const storeToken = useUser((s) => s.token);
  const token = storeToken ?? tokenCookie();
  const settingsLoaded = useRef(false);
  useEffect(() => {
    if (!token || settingsLoaded.current) return;
    let stale = false;
    unwrap(api.getPOSSettings())
      .then((answer) => {
        if (stale || settingsLoaded.current) return;
        settingsLoaded.current = true;
        applyPosSettings(answer);
      })
      .catch(() => {});
    return () => {
      stale = true;
    };
  }, [token]);

  const locationId = useTerminalContext((s) => s.locationId);
  const terminalId = useTerminalContext((s) => s.terminalId);
  const isActive = useEmployeeSession((s) => s.isActive);
  const employee = useEmployeeSession((s) => s.employee);
  useEffect(() => {
    if (locationId === null || terminalId === null || !isActive || !employee) return;
    const branch = toPositiveInt(locationId);
    const terminal = toPositiveInt(terminalId);
    const staff = toPositiveInt(employee.id);
    if (branch === null || terminal === null || staff === null) {
      useEmployeeSession.getState().endSession();
      return;
    }
    useActiveCart.getState().setContext(branch, terminal, staff);
  }, [locationId, terminalId, isActive, employee]);
  return restore;
}

function originOf(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

export function Gate() {
  const configured = useServerConfig((s) => s.configured);
  const locationId = useTerminalContext((s) => s.locationId);
  const terminalId = useTerminalContext((s) => s.terminalId);
  const setContext = useTerminalContext((s) => s.setContext);
  const isActive = useEmployeeSession((s) => s.isActive);
  const { checking, unreachable, retry } = useGateEffects(configured);

  if (!configured) return <ServerChoice />;
  if (unreachable) {
    return (
      <ServerUnreachable
        address={originOf(signInUrl())}
        checking={checking}
        onRetry={retry}
        onChangeServer={() => useServerConfig.getState().reopenChoice()}
      />
    );
  }
  // About to leave for the sign-in page.
  if (checking) return <div className="full-screen-view" aria-busy="true" />;
  if (locationId === null || terminalId === null) return <LocationPicker onComplete={setContext} />;
  if (!isActive) return <StaffPinScreen />;
  return <WorkingTerminal />;
}
