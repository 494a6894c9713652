// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { camelKeys, snakeKeys, toCamelKey, toSnakeKey } from './keys';

describe('key conversion', () => {
  it.each([
    ['tableId', 'table_id'],
    ['orderItemID', 'order_item_i_d'],
    ['line2Total', 'line2_total'],
    ['already_snake', 'already_snake'],
    ['X', '_x'],
  ])('camel %s -> snake %s', (camel, snake) => expect(toSnakeKey(camel)).toBe(snake));

  it.each([
    ['order_id', 'orderId'],
    ['address_line_2', 'addressLine_2'],
    ['item__count', 'item_Count'],
    ['keep_Caps', 'keep_Caps'],
    ['_private', 'Private'],
    ['plain', 'plain'],
  ])('snake %s -> camel %s', (snake, camel) => expect(toCamelKey(snake)).toBe(camel));

  it('recurses through objects and arrays, leaving values, dates and form data alone', () => {
    const when = new Date('2026-01-02T03:04:05Z');
    const form = new FormData();
    const out = snakeKeys<Record<string, unknown>>({
      tableId: 3,
      items: [{ menuItemId: 1, unitPrice: 2.5, notes: 'noCaps' }],
      createdAt: when,
      upload: form,
      nested: { deepKey: { deeperKey: null } },
    });
    expect(out).toEqual({
      table_id: 3,
      items: [{ menu_item_id: 1, unit_price: 2.5, notes: 'noCaps' }],
      created_at: when,
      upload: form,
      nested: { deep_key: { deeper_key: null } },
    });
    expect(out.created_at).toBe(when);
    expect(out.upload).toBe(form);
  });

  it('converts answers back, including inside lists of records', () => {
    expect(camelKeys({ held_orders: [{ order_id: 7, line_2: 'x' }], total: 'some_text' })).toEqual({
      heldOrders: [{ orderId: 7, line_2: 'x' }],
      total: 'some_text',
    });
    expect(camelKeys('plain_text')).toBe('plain_text');
  });
});
