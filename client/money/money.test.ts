// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, useSettings } from '../config/settings';
import { cashChange, formatMoney, lineFigures, minorText, roundMinor, splitParts } from './money';

afterEach(() => useSettings.setState(DEFAULT_SETTINGS));

describe('formatMoney', () => {
  it.each<[number, string | undefined, string]>([
    [12.5, undefined, '$12.50'],
    [1234.567, 'USD', '$1,234.57'],
    [3, 'EUR', '€3.00'],
    [3, 'nope', '$3.00'],
    [-2, 'USD', '-$2.00'],
    [-0.001, 'USD', '$0.00'],
    [1234.5, 'JPY', '¥1,235'],
    [1.2345, 'KWD', 'KWD\u00a01.235'],
  ])('%s %s -> %s', (amount, currency, expected) => expect(formatMoney(amount, currency)).toBe(expected));

  it("prints the business's own symbol for the till's currency", () => {
    useSettings.setState({ currency: 'CAD', currencySymbol: 'C$' });
    expect(formatMoney(1500)).toBe('C$1,500.00');
    expect(formatMoney(2, 'CAD')).toBe('C$2.00');
    // Another currency keeps its own sign.
    expect(formatMoney(2, 'EUR')).toBe('€2.00');
    expect(formatMoney(2, 'EUR', 'EUR ')).toBe('EUR 2.00');
  });
});

describe('minor units', () => {
  it.each<[number, string, number, string]>([
    [1.005, 'USD', 1.01, '1.01'],
    [-1.005, 'USD', -1.01, '-1.01'],
    [24.6, 'USD', 24.6, '24.60'],
    [99.5, 'JPY', 100, '100'],
    [1.0005, 'BHD', 1.001, '1.001'],
    [Number.NaN, 'USD', 0, '0.00'],
  ])('%s %s', (amount, currency, rounded, text) => {
    expect(roundMinor(amount, currency)).toBe(rounded);
    expect(minorText(amount, currency)).toBe(text);
  });

  it('gives change in the minor unit, not in hundredths', () => {
    expect(cashChange(30, 24.6)).toBe(5.4);
    expect(cashChange(10, 2.705)).toBe(7.3);
    expect(cashChange(1000, 123.4, 'JPY')).toBe(877);
    expect(cashChange(1, 0.3335, 'BHD')).toBe(0.667);
  });

  it.each<[number, number, string, number[]]>([
    [10, 3, 'USD', [3.34, 3.33, 3.33]],
    [10.01, 2, 'USD', [5.01, 5]],
    [1000, 3, 'JPY', [334, 333, 333]],
    [0, 2, 'USD', [0, 0]],
    [5, 0, 'USD', [5]],
  ])('splits %s into %s parts (%s) that add up', (total, parts, currency, expected) => {
    const got = splitParts(total, parts, currency);
    expect(got).toEqual(expected);
    expect(roundMinor(got.reduce((s, p) => s + p, 0), currency)).toBe(roundMinor(total, currency));
  });
});

describe('lineFigures', () => {
  it.each<[string, Parameters<typeof lineFigures>[0], { gross: number; discount: number; total: number }]>([
    ['plain', { unitPrice: 2.5, quantity: 2 }, { gross: 5, discount: 0, total: 5 }],
    ['modifiers add, negative ones do not', { unitPrice: 2, quantity: 3, modifiers: [{ priceDelta: 0.5 }, { priceDelta: -1 }] }, { gross: 7.5, discount: 0, total: 7.5 }],
    ['percentage wins over amount', { unitPrice: 10, quantity: 1, discountPct: 10, discountAmount: 5 }, { gross: 10, discount: 1, total: 9 }],
    ['amount discount', { unitPrice: 10, quantity: 1, discountAmount: 2.5 }, { gross: 10, discount: 2.5, total: 7.5 }],
    ['never below zero', { unitPrice: 3, quantity: 1, discountAmount: 5 }, { gross: 3, discount: 3, total: 0 }],
    ['a bad price counts as zero', { unitPrice: Number.NaN, quantity: 2 }, { gross: 0, discount: 0, total: 0 }],
  ])('%s', (_name, line, expected) => {
    const got = lineFigures(line);
    expect(got.gross).toBeCloseTo(expected.gross, 10);
    expect(got.discount).toBeCloseTo(expected.discount, 10);
    expect(got.total).toBeCloseTo(expected.total, 10);
  });

  it("rounds the way a pricer asks: whole cents and the pricer's own percentage", () => {
    const pricing = { whole: Math.round, percentOf: (cents: number, pct: number) => Math.round((cents * pct) / 100) };
    expect(lineFigures({ unitPrice: 333, quantity: 1, discountPct: 12.5 }, pricing)).toEqual({ gross: 333, discount: 42, total: 291 });
  });
});
