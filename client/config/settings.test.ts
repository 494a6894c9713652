import { beforeEach, describe, expect, it } from 'vitest';
import { clampAutoLogout, DEFAULT_SETTINGS, PROFILE_FEATURES, restoreSettings, SETTINGS_KEY, useSettings } from './settings';

const saved = () => JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? 'null') as { state: Record<string, unknown>; version: number };

describe('settings restore', () => {
  it('falls back to the default profile and overlays stored switches on its defaults', () => {
    const out = restoreSettings({ businessProfile: 'cafe', features: { tables: true, tips: 'yes' } }, DEFAULT_SETTINGS);
    expect(out.businessProfile).toBe('retail');
    expect(out.features).toEqual({ ...PROFILE_FEATURES.retail, tables: true });
  });

  it('takes a stored profile with its own defaults under the stored switches', () => {
    const out = restoreSettings({ businessProfile: 'quick_service', features: { combos: false } }, DEFAULT_SETTINGS);
    expect(out.features).toEqual({ ...PROFILE_FEATURES.quick_service, combos: false });
  });

  it('merges the nested records key by key over their defaults', () => {
    const out = restoreSettings(
      { printer: { transport: 'network', networkHost: '10.0.0.9', copies: 9 }, business: { name: 'Cafe' }, kdsHardware: { transport: 'serial' } },
      DEFAULT_SETTINGS,
    );
    expect(out.printer).toEqual({ ...DEFAULT_SETTINGS.printer, transport: 'network', networkHost: '10.0.0.9', copies: 5 });
    expect(out.business).toEqual({ name: 'Cafe', address: '', phone: '' });
    expect(out.kdsHardware).toEqual({ ...DEFAULT_SETTINGS.kdsHardware, transport: 'serial' });
  });

  it('keeps everything at its default with nothing stored', () => {
    expect(restoreSettings(undefined, DEFAULT_SETTINGS)).toEqual(DEFAULT_SETTINGS);
  });
});

describe('settings store', () => {
  beforeEach(() => useSettings.setState({ ...DEFAULT_SETTINGS }));

  it('resets every switch to the profile column, even hand-set ones', () => {
    const s = useSettings.getState();
    s.setFeature('giftCards', false);
    s.setFeature('tables', true);
    s.setBusinessProfile('restaurant');
    expect(useSettings.getState().features).toEqual(PROFILE_FEATURES.restaurant);
    useSettings.getState().setBusinessProfile('retail');
    expect(useSettings.getState().features).toEqual(PROFILE_FEATURES.retail);
  });

  it('saves itself as {state, version} after every change', () => {
    useSettings.getState().setReceiptFooter('Bye');
    const record = saved();
    expect(record.version).toBe(0);
    expect(record.state.receiptFooter).toBe('Bye');
    expect(record.state).not.toHaveProperty('setReceiptFooter');
  });

  it.each([
    [1500, 1440],
    [0, 0],
    [-5, 0],
    [2.4, 2],
    [2.5, 3],
    ['7', 7],
    [Number.NaN, 10],
  ])('auto sign-out %s is stored as %s', (input, expected) => {
    useSettings.getState().setAutoLogoutMinutes(input as number);
    expect(useSettings.getState().autoLogoutMinutes).toBe(expected);
    expect(clampAutoLogout(input)).toBe(expected);
  });

  it('keeps tax and tip fractions within 0-1 and copies within 1-5', () => {
    const s = useSettings.getState();
    s.setTaxRate(1.7);
    s.setTipPreset(1, -0.2);
    s.setPrinter({ copies: 0 });
    const after = useSettings.getState();
    expect([after.taxRate, after.tipPresets[1], after.printer.copies]).toEqual([1, 0, 1]);
  });

  it.each([
    [' eur ', '€', ['EUR', '€']],
    ['EU', '€', ['USD', '$']],
    ['GBP', ' ', ['USD', '$']],
    ['E1R', '€', ['USD', '$']],
  ])('currency %j with symbol %j is kept as %j', (code, symbol, expected) => {
    useSettings.getState().setCurrency(code, symbol);
    expect([useSettings.getState().currency, useSettings.getState().currencySymbol]).toEqual(expected);
    expect(restoreSettings({ currency: code, currencySymbol: symbol }, DEFAULT_SETTINGS).currency).toBe(expected[0]);
  });
});
