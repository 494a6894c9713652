import { describe, expect, it } from 'vitest';
import { amountText, pressKey, quickAmounts, type KeypadKey } from './keypad';

const typed = (keys: KeypadKey[], decimals = 2, from = '') => keys.reduce((text, key) => pressKey(text, key, decimals), from);

describe('keypad typing', () => {
  it.each<[string, KeypadKey[], string, number?]>([
    ['digits append', ['2', '0'], '20'],
    ['a leading zero is replaced', ['0', '5'], '5'],
    ['a point first reads as 0.', ['.', '5'], '0.5'],
    ['a second point is ignored', ['1', '.', '.', '2'], '1.2'],
    ['no more decimals than the currency has', ['1', '.', '2', '5', '9'], '1.25'],
    ['a currency without decimals takes no point', ['1', '.', '5'], '15', 0],
    ['delete takes the last key back', ['1', '2', '.', 'back', 'back'], '1'],
    ['delete on empty stays empty', ['back'], ''],
    ['clear empties', ['9', '.', '5', 'clear'], ''],
    ['at most seven whole digits', ['1', '2', '3', '4', '5', '6', '7', '8'], '1234567'],
  ])('%s', (_, keys, expected, decimals = 2) => expect(typed(keys, decimals)).toBe(expected));
});

describe('quick amounts', () => {
  it.each<[number, number[], number?]>([
    [21.49, [21.49, 22, 25, 30, 40]],
    [24.6, [24.6, 25, 30, 40, 50]],
    // Already a whole note: the exact amount, then the next notes above it.
    [20, [20, 21, 25, 30, 40]],
    [0.1 + 0.2, [0.3, 1, 5, 10, 20]],
    [99.99, [99.99, 100]],
    [1500, [1500, 1501, 1505, 1510, 1520], 0],
  ])('%d', (total, expected, decimals = 2) => expect(quickAmounts(total, decimals)).toEqual(expected));

  it.each([0, -5, NaN, Infinity])('none for %d', (total) => expect(quickAmounts(total)).toEqual([]));

  it('writes an amount as the keypad would', () => {
    expect([amountText(22), amountText(21.49), amountText(0.1 + 0.2)]).toEqual(['22', '21.49', '0.3']);
  });
});
