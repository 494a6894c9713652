// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readId, readList } from './envelopes';

const L = [{ id: 1 }];

describe('list reader', () => {
  it.each<[string, unknown, unknown[]]>([
    ['bare array', L, L],
    ['resource key', { orders: L }, L],
    ['camel resource key', { heldOrders: L }, L],
    ['snake resource key', { gift_cards: L }, L],
    ['data array', { data: L }, L],
    ['data.<key>', { data: { receipts: L } }, L],
    ['data.data', { data: { data: L } }, L],
    ['resource key wins over data', { tables: L, data: [{ id: 2 }] }, L],
    ['non-array under the key', { orders: { id: 1 } }, []],
    ['null', null, []],
    ['text', 'orders', []],
    ['empty object', {}, []],
  ])('%s', (_, answer, expected) => {
    expect(readList(answer)).toEqual(expected);
  });

  it('can be narrowed to one resource key', () => {
    expect(readList({ users: [1], orders: [2] }, ['orders'])).toEqual([2]);
  });
});

describe('id reader', () => {
  it.each<[string, unknown, number | null]>([
    ['id', { id: 4 }, 4],
    ['numeric text, fraction cut', { id: ' 7.9 ' }, 7],
    ['resource id key', { terminalId: 5 }, 5],
    ['snake resource id key', { terminal_id: '6' }, 6],
    ['under the resource', { terminal: { id: 8 } }, 8],
    ['under data', { data: { terminalId: 9 } }, 9],
    ['under data and resource', { data: { terminal: { id: 10 } } }, 10],
    ['zero is missing', { id: 0 }, null],
    ['negative is missing', { id: -3 }, null],
    ['fraction below one is missing', { id: 0.5 }, null],
    ['text is missing', { id: 'abc' }, null],
    ['nothing', {}, null],
    ['not an object', 12, null],
  ])('%s', (_, answer, expected) => {
    expect(readId(answer, 'terminal')).toBe(expected);
  });
});
