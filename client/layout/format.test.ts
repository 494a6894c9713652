// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatDate, formatDateTime, formatMoney } from './format';

describe('formatters', () => {
  it.each<[number, string | undefined, string]>([
    [12.5, undefined, '$12.50'],
    [1234.567, 'USD', '$1,234.57'],
    [3, 'EUR', '€3.00'],
    [3, 'nope', '$3.00'],
    [-2, 'USD', '-$2.00'],
  ])('%s %s -> %s', (amount, currency, expected) => expect(formatMoney(amount, currency)).toBe(expected));

  it('returns unformattable dates as they came', () => {
    expect(formatDateTime('not a date')).toBe('not a date');
    expect(formatDate('2026-13-45')).toBe('2026-13-45');
    expect(formatDate('2026-03-04T10:00:00Z')).not.toBe('2026-03-04T10:00:00Z');
  });
});
