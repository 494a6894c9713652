import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useTheme } from '../layout/theme';
import { browser } from '../api/browser';
import { isChunkLoadFailure, RELOAD_KEY, reloadOnceForAddress } from './ErrorBoundary';
import { applyPosSettings } from './Gate';
import { appPosEnabled } from './LaunchGate';
import { DEFAULT_SETTINGS, PROFILE_FEATURES, useSettings } from '../config/settings';
import { normaliseBusiness } from '../auth/user';

describe('failed screen loads', () => {
  it.each([
    ['Failed to fetch dynamically imported module: http://x/a.js', true],
    ['importing a module script failed.', true],
    ['Loading chunk 42 failed.', true],
    ['Loading chunk abc failed', false],
    ['ChunkLoadError: x', true],
    ['error loading dynamically imported module', true],
    ['Cannot read properties of undefined', false],
  ])('%s -> %s', (message, expected) => expect(isChunkLoadFailure(message)).toBe(expected));

  afterEach(() => vi.restoreAllMocks());

  it('reloads once per address, then gives up', () => {
    const reload = vi.spyOn(browser, 'reload').mockImplementation(() => {});
    window.history.replaceState(null, '', '/orders?x=1');
    expect(reloadOnceForAddress()).toBe(true);
    expect(sessionStorage.getItem(RELOAD_KEY)).toBe(`${window.location.origin}/orders?x=1`);
    expect(reloadOnceForAddress()).toBe(false);
    window.history.replaceState(null, '', '/receipts');
    expect(reloadOnceForAddress()).toBe(true);
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it('does not reload when session storage cannot be used', () => {
    const reload = vi.spyOn(browser, 'reload').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(reloadOnceForAddress()).toBe(false);
    expect(reload).not.toHaveBeenCalled();
  });
});

describe('launch flag', () => {
  it.each<[boolean | undefined, string, boolean]>([
    [false, 'true', false],
    [true, '0', true],
    [undefined, '1', true],
    [undefined, 'TRUE', true],
    [undefined, '0', false],
    [undefined, 'false', false],
    [undefined, '', true],
    [undefined, 'maybe', true],
  ])('remote %s with build setting %j -> %s', (remote, setting, expected) => expect(appPosEnabled(remote, setting)).toBe(expected));
});

describe('POS settings from the service', () => {
  beforeEach(() => {
    useSettings.setState({ ...DEFAULT_SETTINGS });
    useTheme.setState({ theme: 'dark', serviceTheme: null });
  });

  it('applies profile, then features over it, then footer and theme', () => {
    useSettings.getState().setFeature('giftCards', false);
    applyPosSettings({ settings: { businessProfile: 'restaurant', features: { tables: false, bogus: true }, receiptFooter: 'Ciao', theme: 'slate' } });
    const s = useSettings.getState();
    expect(s.businessProfile).toBe('restaurant');
    expect(s.features).toEqual({ ...PROFILE_FEATURES.restaurant, tables: false });
    expect(s.receiptFooter).toBe('Ciao');
    expect(useTheme.getState().theme).toBe('slate');
  });

  it('ignores answers without a settings record', () => {
    applyPosSettings({ businessProfile: 'restaurant' });
    applyPosSettings(null);
    expect(useSettings.getState().businessProfile).toBe('retail');
  });
});

describe('business normalisation', () => {
  it('needs a name and fills both spellings', () => {
    expect(normaliseBusiness({ id: 3 })).toBeNull();
    expect(normaliseBusiness({ name: '  ' })).toBeNull();
    expect(normaliseBusiness({ site_name: ' Cafe ', id: '12.7', contact_phone: ' 555 ', currency: ' EUR ', extra: 1 })).toEqual({
      name: 'Cafe', siteName: 'Cafe', site_name: 'Cafe', id: '12', contactPhone: '555', contact_phone: '555', currency: 'EUR', extra: 1,
    });
    expect(normaliseBusiness({ name: 'Shop', id: -1, logoUrl: '' })).toEqual({ name: 'Shop', siteName: 'Shop', site_name: 'Shop' });
  });
});
