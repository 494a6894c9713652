// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatDate, formatDateTime } from './format';

describe('date formatters', () => {
  it('returns unformattable dates as they came', () => {
    expect(formatDateTime('not a date')).toBe('not a date');
    expect(formatDate('2026-13-45')).toBe('2026-13-45');
    expect(formatDate('2026-03-04T10:00:00Z')).not.toBe('2026-03-04T10:00:00Z');
  });
});
