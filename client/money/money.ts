// Money on the till: amounts are plain numbers in the currency's major unit (as on the
// wire), rounded to the currency's minor unit only where they are shown, sent or printed.
import { useSettings } from '../config/settings';

const minorDigitsCache = new Map<string, number>();

/** How many decimals the currency's smallest unit has (2 when the currency is unknown). */
export function minorDigits(currency = 'USD'): number {
  let digits = minorDigitsCache.get(currency);
  if (digits === undefined) {
    try {
      digits = new Intl.NumberFormat('en-US', { style: 'currency', currency: currency || 'USD' }).resolvedOptions().maximumFractionDigits ?? 2;
    } catch {
      digits = 2;
    }
    minorDigitsCache.set(currency, digits);
  }
  return digits;
}

/**
 * An amount in the currency's minor unit, half away from zero. Every amount that leaves the
 * till (sent to the service or printed) passes through here once, so printed lines, tax and
 * total add up to what was charged.
 */
export function roundMinor(amount: number, currency = 'USD'): number {
  if (!Number.isFinite(amount)) return 0;
  const scale = 10 ** minorDigits(currency);
  // The small nudge keeps 1.005 (stored as 1.00499…) rounding up, as a person would.
  const scaled = Math.round(Math.abs(amount) * scale + 1e-7);
  return (Math.sign(amount) * scaled) / scale;
}

/** The amount as a plain decimal with the currency's digits, for a link or an input field. */
export function minorText(amount: number, currency = 'USD'): string {
  return roundMinor(amount, currency).toFixed(minorDigits(currency));
}

const symbolCache = new Map<string, string>();

function symbolOf(currency: string): string {
  let symbol = symbolCache.get(currency);
  if (symbol === undefined) {
    try {
      const parts = new Intl.NumberFormat('en-US', { style: 'currency', currency }).formatToParts(0);
      const at = parts.findIndex((p) => p.type === 'currency');
      // A code used as the sign ("KWD") keeps the space Intl puts after it.
      symbol = at < 0 ? '$' : parts[at]!.value + (parts[at + 1]?.type === 'literal' ? parts[at + 1]!.value : '');
    } catch {
      symbol = '$';
    }
    symbolCache.set(currency, symbol);
  }
  return symbol;
}

/**
 * An amount as the till shows it: en-US digits and grouping, the currency's minor digits and
 * the business's own symbol (given, or the one set for the till's currency).
 */
export function formatMoney(amount: number, currency?: string, symbol?: string): string {
  const settings = useSettings.getState();
  const code = currency || settings.currency || 'USD';
  const sign = symbol ?? (code === settings.currency && settings.currencySymbol ? settings.currencySymbol : symbolOf(code));
  if (!Number.isFinite(amount)) return `${sign}${String(amount)}`;
  const digits = minorDigits(code);
  const rounded = roundMinor(amount, code);
  const text = new Intl.NumberFormat('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(Math.abs(rounded));
  return `${rounded < 0 ? '-' : ''}${sign}${text}`;
}

/** The change for cash handed over, in the currency's minor unit. */
export function cashChange(received: number, total: number, currency = 'USD'): number {
  return roundMinor(received - total, currency);
}

/** A total cut into even parts in minor units; the first parts carry the odd minor units, so the parts add up to the total. */
export function splitParts(total: number, parts: number, currency = 'USD'): number[] {
  const n = Math.max(1, Math.floor(parts) || 1);
  const scale = 10 ** minorDigits(currency);
  const whole = Math.round(roundMinor(Math.max(0, total), currency) * scale);
  const base = Math.floor(whole / n);
  const odd = whole - base * n;
  return Array.from({ length: n }, (_, i) => (base + (i < odd ? 1 : 0)) / scale);
}

/** A line as priced: its unit price, modifiers' surcharges, quantity and discount. */
export interface PricedLine {
  unitPrice: number;
  quantity: number;
  modifiers?: readonly { priceDelta: number }[];
  /** Wins over `discountAmount` when above 0. */
  discountPct?: number;
  discountAmount?: number;
}

export interface LineFigures {
  gross: number;
  discount: number;
  total: number;
}

/** How a pricer rounds: the gross of a line, and a percentage of an amount. Exact by default. */
export interface LinePricing {
  whole?: (amount: number) => number;
  percentOf?: (amount: number, percent: number) => number;
}

const positive = (n: unknown): number => (typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0);

/** The one line arithmetic of the cart, the payment, the receipt and the offline pricer. */
export function lineFigures(line: PricedLine, pricing: LinePricing = {}): LineFigures {
  const whole = pricing.whole ?? ((n: number) => n);
  const percentOf = pricing.percentOf ?? ((a: number, p: number) => (a * p) / 100);
  const unit = positive(line.unitPrice) + (line.modifiers ?? []).reduce((sum, m) => sum + positive(m.priceDelta), 0);
  const gross = whole(unit * line.quantity);
  const pct = line.discountPct ?? 0;
  const off = pct > 0 ? percentOf(gross, pct) : line.discountAmount || 0;
  const total = Math.max(0, gross - off);
  return { gross, discount: gross - total, total };
}

export const lineTotal = (line: PricedLine): number => lineFigures(line).total;
