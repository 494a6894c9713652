export function formatMoney(amount: number, currency = 'USD'): string {
  try {
    return new Intl.NumberFormat('en-US', { style: 'currency', currency: currency || 'USD' }).format(amount);
  } catch {
    return `$${Number(amount).toFixed(2)}`;
  }
}

function formatWith(input: string | number | Date, render: (d: Date) => string): string {
  const date = input instanceof Date ? input : new Date(input);
  if (Number.isNaN(date.getTime())) return String(input);
  try {
    return render(date);
  } catch {
    return String(input);
  }
}

export const formatDateTime = (input: string | number | Date): string => formatWith(input, (d) => d.toLocaleString());
export const formatDate = (input: string | number | Date): string => formatWith(input, (d) => d.toLocaleDateString());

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
