import { describe, expect, it } from 'vitest';
import { orderStatus, ORDER_STATUSES } from './orderStatus';
import { footerText, linesSummary, orderList, readOrder, readOrderLine, readOrdersPage, singleOrder } from './orders';

const NOW = '2026-12-15T09:00:00.000Z';

describe('order status', () => {
  it.each([
    ['sent', 'sent', 'Submitted', true],
    ['paid', 'paid', 'Paid', false],
    ['on_hold', 'pending', 'Pending', true],
    [42, 'pending', 'Pending', true],
    ['toString', 'pending', 'Pending', true],
  ] as const)('%j reads as %s', (raw, status, label, active) => {
    const s = orderStatus(raw);
    expect([s, ORDER_STATUSES[s].label, ORDER_STATUSES[s].active]).toEqual([status, label, active]);
  });
});

describe('order summary', () => {
  it.each<[string, unknown, unknown]>([
    ['no id drops the order', { total: 5 }, null],
    ['a zero id drops it', { id: 0 }, null],
    ['a fractional id keeps its integer part; bad money is 0; time defaults to now', { id: 12.9, subtotal: -3, tax: 'x', total: Infinity }, {
      id: '12', status: 'pending', items: [], subtotal: 0, tax: 0, tip: 0, discount: 0, total: 0, createdAt: NOW,
    }],
    ['text ids are trimmed; the other spellings are read; blank optional text is absent', {
      id: ' A-7 ', status: 'ready', taxAmount: 1, tip_amount: 2, discountAmount: 0.5, total: 9, created_at: 't', order_number: 1042, tableNumber: ' ', paid_at: 'p',
    }, {
      id: 'A-7', status: 'ready', items: [], subtotal: 0, tax: 1, tip: 2, discount: 0.5, total: 9, createdAt: 't', number: '1042', paidAt: 'p',
    }],
  ])('%s', (_, raw, expected) => expect(readOrder(raw, () => NOW)).toEqual(expected));

  it.each<[unknown, unknown]>([
    [{ item_id: 5, quantity: 2.7, unitPrice: 3 }, { id: '5', name: 'Item #5', price: 3, quantity: 2 }],
    [{ menuItemName: 'Tea', qty: -1, unit_amount: -2, lineTotal: 0, sku: ' T1 ' }, { id: '', name: 'Tea', price: 0, quantity: 0, total: 0, sku: 'T1' }],
    [{ name: '  ', line_total: -1, status: 'ready', notes: 'hot' }, { id: '', name: 'Item', price: 0, quantity: 0, status: 'ready', notes: 'hot' }],
  ])('line %j', (raw, expected) => expect(readOrderLine(raw)).toEqual(expected));
});

describe('envelopes', () => {
  const list = [{ id: 1 }];
  it.each<[string, unknown, unknown[]]>([
    ['bare', list, list],
    ['orders', { orders: list, data: [{ id: 2 }] }, list],
    ['data.orders', { data: { orders: list } }, list],
    ['data.data', { data: { data: list } }, list],
    ['data', { data: list }, list],
    ['nothing', { items: list }, []],
  ])('list: %s', (_, answer, expected) => expect(orderList(answer)).toEqual(expected));

  const order = { id: 3 };
  it.each<[string, unknown, unknown]>([
    ['order', { order, id: 9 }, order],
    ['data.order', { data: { order } }, order],
    ['data.data', { data: { data: order } }, order],
    ['the body with an id', order, order],
    ['nothing', { data: [order] }, null],
  ])('single: %s', (_, answer, expected) => expect(singleOrder(answer)).toEqual(expected));
});

describe('orders paging', () => {
  const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i + 1 }));
  it.each<[string, unknown, number, number, boolean, string]>([
    ['25 rows, no total, no hasMore', rows(25), 1, 25, false, 'Page 1 · 1-25 of 25'],
    ['total 60', { orders: rows(25), total: 60 }, 1, 60, true, 'Page 1 · 1-25 of 60'],
    ['last page of 60', { orders: rows(10), total_count: 60 }, 3, 60, false, 'Page 3 · 51-60 of 60'],
    ['has_more wins over a small total', { orders: rows(5), totalCount: 5, has_more: true }, 1, 5, true, 'Page 1 · 1-5 of 5'],
    ['a negative total counts the rows', { orders: rows(3), total: -1 }, 1, 3, false, 'Page 1 · 1-3 of 3'],
    ['empty', { orders: [] }, 2, 0, false, 'Page 2'],
  ])('%s', (_, answer, page, total, hasNext, footer) => {
    const result = readOrdersPage(answer, page);
    expect([result.totalCount, result.hasNext]).toEqual([total, hasNext]);
    expect(footerText(page, result.orders.length, result.totalCount)).toBe(footer);
  });

  it('summarises three lines, then counts the rest', () => {
    const items = ['A', 'B', 'C', 'D', 'E'].map((name, i) => ({ id: '', name, price: 0, quantity: i + 1 }));
    expect(linesSummary(items)).toBe('1x A, 2x B, 3x C, +2 more');
    expect(linesSummary(items.slice(0, 3))).toBe('1x A, 2x B, 3x C');
  });
});
