import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../api/persist';
import type { KdsHardware } from '../bridge/outputs';

export const PROFILES = ['retail', 'restaurant', 'quick_service'] as const;
export type BusinessProfile = (typeof PROFILES)[number];

export const FEATURE_KEYS = [
  'tables', 'kitchenDisplay', 'modifiers', 'combos', 'tips', 'giftCards', 'customers', 'inventory', 'cashDrawer',
] as const;
export type FeatureKey = (typeof FEATURE_KEYS)[number];
export type Features = Record<FeatureKey, boolean>;

const everywhere = { giftCards: true, customers: true, inventory: true, cashDrawer: true };

export const PROFILE_FEATURES: Record<BusinessProfile, Features> = {
  retail: { tables: false, kitchenDisplay: false, modifiers: false, combos: false, tips: false, ...everywhere },
  restaurant: { tables: true, kitchenDisplay: true, modifiers: true, combos: true, tips: true, ...everywhere },
  quick_service: { tables: false, kitchenDisplay: true, modifiers: true, combos: true, tips: true, ...everywhere },
};

export const isProfile = (value: unknown): value is BusinessProfile => PROFILES.includes(value as BusinessProfile);

export interface PrinterSettings {
  transport: string;
  name: string;
  serialPort: string;
  serialBaudRate: number;
  networkHost: string;
  networkPort: number;
  copies: number;
  cashDrawerKick: boolean;
  drawerPin: number;
  /** The printer's code page; absent or "utf8" sends UTF-8 as it is. */
  charset?: string;
}

/** The kitchen device as the host takes it. */
export type KdsHardwareSettings = KdsHardware;

export interface BusinessInfo {
  name: string;
  address: string;
  phone: string;
}

export interface SettingsState {
  businessProfile: BusinessProfile;
  features: Features;
  business: BusinessInfo;
  receiptFooter: string;
  autoLogoutMinutes: number;
  quickAccessSidebar: boolean;
  language: string;
  printer: PrinterSettings;
  kdsHardware: KdsHardwareSettings;
  taxRate: number;
  currency: string;
  currencySymbol: string;
  tipPresets: number[];
  speedMode: boolean;
  barMode: boolean;
  kdsStation: string;
  /** The account's business as last copied into `business`, so a later start copies only a change. */
  accountBusiness: BusinessInfo | null;
}

export interface SettingsActions {
  setBusinessProfile(profile: BusinessProfile): void;
  setFeature(key: FeatureKey, on: boolean): void;
  mergeFeatures(features: Partial<Record<string, unknown>>): void;
  setBusiness(business: Partial<BusinessInfo>): void;
  /** The account's business record: copied over `business` when it differs from the one copied last. */
  applyAccountBusiness(business: BusinessInfo): void;
  setReceiptFooter(text: string): void;
  setAutoLogoutMinutes(minutes: number): void;
  setQuickAccessSidebar(on: boolean): void;
  setLanguage(code: string): void;
  setPrinter(printer: Partial<PrinterSettings>): void;
  setKdsHardware(hw: Partial<KdsHardwareSettings>): void;
  setTaxRate(rate: number): void;
  setCurrency(code: string, symbol: string): void;
  setTipPreset(index: number, value: number): void;
  setSpeedMode(on: boolean): void;
  setBarMode(on: boolean): void;
  /** Every key back to its default, nested records as fresh copies. */
  resetToDefaults(): void;
}

export const DEFAULT_PRINTER: PrinterSettings = {
  transport: 'windows', name: 'Default', serialPort: '', serialBaudRate: 9600, networkHost: '', networkPort: 9100,
  copies: 1, cashDrawerKick: true, drawerPin: 2,
};

export const DEFAULT_KDS_HARDWARE: KdsHardwareSettings = {
  transport: 'none', serialPort: '', serialBaudRate: 9600, networkHost: '', networkPort: 9000,
};

/** The code pages the printers can be switched to; the first is the printer's own UTF-8. */
export const CHARSETS = [
  { value: 'utf8', label: 'UTF-8 (printer default)' },
  { value: 'pc437', label: 'PC437 (USA, standard Europe)' },
  { value: 'pc850', label: 'PC850 (Multilingual)' },
  { value: 'pc858', label: 'PC858 (Multilingual with €)' },
  { value: 'pc852', label: 'PC852 (Latin 2, Central Europe)' },
  { value: 'pc866', label: 'PC866 (Cyrillic)' },
  { value: 'wpc1252', label: 'Windows-1252 (Western Europe with €)' },
  { value: 'pc737', label: 'PC737 (Greek)' },
  { value: 'iso8859_7', label: 'ISO 8859-7 (Greek)' },
  { value: 'pc857', label: 'PC857 (Turkish)' },
] as const;

export function freshDefaults(): SettingsState {
  return {
    ...DEFAULT_SETTINGS,
    features: { ...DEFAULT_SETTINGS.features },
    business: { ...DEFAULT_SETTINGS.business },
    printer: { ...DEFAULT_PRINTER },
    kdsHardware: { ...DEFAULT_KDS_HARDWARE },
    tipPresets: [...DEFAULT_SETTINGS.tipPresets],
  };
}

export const DEFAULT_SETTINGS: SettingsState = {
  businessProfile: 'retail',
  features: { ...PROFILE_FEATURES.retail },
  business: { name: 'My Business', address: '', phone: '' },
  receiptFooter: 'Thank you for your purchase!',
  autoLogoutMinutes: 10,
  quickAccessSidebar: true,
  language: 'en',
  printer: { ...DEFAULT_PRINTER },
  kdsHardware: { ...DEFAULT_KDS_HARDWARE },
  taxRate: 0.08,
  currency: 'USD',
  currencySymbol: '$',
  tipPresets: [0.1, 0.15, 0.18, 0.2],
  speedMode: false,
  barMode: false,
  kdsStation: 'all',
  accountBusiness: null,
};

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

/** Minutes of idle time before sign-out: whole, 0 (off) to a day. */
export function clampAutoLogout(minutes: unknown): number {
  const n = Number(minutes);
  return Number.isFinite(n) ? clamp(Math.round(n), 0, 1440) : DEFAULT_SETTINGS.autoLogoutMinutes;
}

const clampFraction = (value: unknown) => {
  const n = Number(value);
  return Number.isFinite(n) ? clamp(n, 0, 1) : 0;
};

function clampCopies(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? clamp(Math.round(n), 1, 5) : 1;
}

function booleansOnly(source: unknown): Partial<Features> {
  const out: Partial<Features> = {};
  if (source && typeof source === 'object') {
    for (const key of FEATURE_KEYS) {
      const v = (source as Record<string, unknown>)[key];
      if (typeof v === 'boolean') out[key] = v;
    }
  }
  return out;
}

/** A currency is taken only as three letters with a symbol; anything else is US dollars. */
export function acceptCurrency(code: unknown, symbol: unknown): { currency: string; currencySymbol: string } {
  const c = typeof code === 'string' ? code.trim().toUpperCase() : '';
  const sym = typeof symbol === 'string' ? symbol.trim() : '';
  return /^[A-Z]{3}$/.test(c) && sym ? { currency: c, currencySymbol: sym } : { currency: 'USD', currencySymbol: '$' };
}

const objectOr = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

/** Restores a saved settings record over the current (default) state. */
export function restoreSettings(saved: unknown, current: SettingsState): SettingsState {
  const s = objectOr(saved) as Partial<SettingsState>;
  const businessProfile = isProfile(s.businessProfile) ? s.businessProfile : current.businessProfile;
  const printer = { ...current.printer, ...objectOr(s.printer) } as PrinterSettings;
  printer.copies = clampCopies(printer.copies);
  return {
    ...current,
    ...s,
    businessProfile,
    features: { ...PROFILE_FEATURES[businessProfile], ...booleansOnly(s.features) },
    business: { ...current.business, ...objectOr(s.business) } as BusinessInfo,
    printer,
    kdsHardware: { ...current.kdsHardware, ...objectOr(s.kdsHardware) } as KdsHardwareSettings,
    autoLogoutMinutes: s.autoLogoutMinutes === undefined ? current.autoLogoutMinutes : clampAutoLogout(s.autoLogoutMinutes),
    taxRate: s.taxRate === undefined ? current.taxRate : clampFraction(s.taxRate),
    ...(s.currency === undefined ? {} : acceptCurrency(s.currency, s.currencySymbol)),
    tipPresets: Array.isArray(s.tipPresets) ? s.tipPresets.map(clampFraction) : current.tipPresets,
    accountBusiness: s.accountBusiness && typeof s.accountBusiness === 'object' ? ({ ...DEFAULT_SETTINGS.business, ...objectOr(s.accountBusiness) } as BusinessInfo) : null,
  };
}

export const SETTINGS_KEY = 'pos-settings';

export const useSettings = create<SettingsState & SettingsActions>()(
  persist(
    (set) => ({
      ...DEFAULT_SETTINGS,
      setBusinessProfile: (profile) => {
        if (isProfile(profile)) set({ businessProfile: profile, features: { ...PROFILE_FEATURES[profile] } });
      },
      setFeature: (key, on) => set((s) => ({ features: { ...s.features, [key]: on } })),
      mergeFeatures: (features) => set((s) => ({ features: { ...s.features, ...booleansOnly(features) } })),
      setBusiness: (business) => set((s) => ({ business: { ...s.business, ...business } })),
      applyAccountBusiness: (business) =>
        set((s) => {
          const last = s.accountBusiness;
          if (last && last.name === business.name && last.address === business.address && last.phone === business.phone) return {};
          return { business: { ...business }, accountBusiness: { ...business } };
        }),
      setReceiptFooter: (receiptFooter) => set({ receiptFooter }),
      setAutoLogoutMinutes: (minutes) => set({ autoLogoutMinutes: clampAutoLogout(minutes) }),
      setQuickAccessSidebar: (quickAccessSidebar) => set({ quickAccessSidebar }),
      setLanguage: (language) => set({ language }),
      setPrinter: (printer) =>
        set((s) => {
          const next = { ...s.printer, ...printer };
          if ('copies' in printer) next.copies = clampCopies(printer.copies);
          return { printer: next };
        }),
      setKdsHardware: (hw) => set((s) => ({ kdsHardware: { ...s.kdsHardware, ...hw } })),
      setTaxRate: (rate) => set({ taxRate: clampFraction(rate) }),
      setCurrency: (code, symbol) => set(acceptCurrency(code, symbol)),
      setTipPreset: (index, value) =>
        set((s) => ({ tipPresets: s.tipPresets.map((p, i) => (i === index ? clampFraction(value) : p)) })),
      setSpeedMode: (speedMode) => set({ speedMode }),
      setBarMode: (barMode) => set({ barMode }),
      resetToDefaults: () => set(freshDefaults()),
    }),
    {
      name: SETTINGS_KEY,
      version: 0,
      storage: localJson,
      partialize: (s) => {
        const out: Partial<SettingsState> = {};
        for (const key of Object.keys(DEFAULT_SETTINGS) as (keyof SettingsState)[]) (out as Record<string, unknown>)[key] = s[key];
        return out;
      },
      merge: (saved, current) => ({ ...current, ...restoreSettings(saved, current) }),
    },
  ),
);
