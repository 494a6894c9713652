import { describe, expect, it } from 'vitest';
import {
  isQueueable,
  localIdsIn,
  localOrder,
  localTable,
  patchCachedAnswer,
  planPatch,
  rewriteBody,
  rewritePath,
  snapshotKey,
  upsert,
  type PatchPlan,
} from './rules';

describe('which writes may wait for the service', () => {
  it.each([
    ['/pos/orders', true],
    ['/pos/orders/5/void', true],
    ['/pos/cash/drop', true],
    ['/pos/terminals/heartbeat', false],
    ['/pos/manager/verify', false],
    ['/pos/users/verify-pin', false],
    ['/pos/verify', false],
    ['/pos/verify/123', false],
    ['/pos/verify-code', false],
    // Only "/verify" followed by "/", "-" or the end counts.
    ['/pos/verifyx', true],
    ['/pos/access/assign', false],
    ['/pos/users/set-pin', false],
    ['/auth/login', false],
    ['pos/orders', false],
  ])('%s → %s', (path, queueable) => {
    expect(isQueueable(path)).toBe(queueable);
  });
});

describe('snapshot keys', () => {
  it.each<[string, string, string]>([
    ['keys sorted at every depth', snapshotKey('get', '/pos/orders', { b: 1, a: { d: [1, { z: 1, y: 2 }], c: 'x' } }), '{"method":"get","params":{"a":{"c":"x","d":[1,{"y":2,"z":1}]},"b":1},"requestBody":null,"url":"/pos/orders"}'],
    ['absent params are null', snapshotKey('get', '/pos/tables'), '{"method":"get","params":null,"requestBody":null,"url":"/pos/tables"}'],
    ['undefined values drop out', snapshotKey('get', '/pos/orders', { page: 1, status: undefined }), '{"method":"get","params":{"page":1},"requestBody":null,"url":"/pos/orders"}'],
    ['a PIN is never part of a key', snapshotKey('post', '/pos/x', undefined, { pin: '1234', a: 1 }), '{"method":"post","params":null,"requestBody":{"a":1},"url":"/pos/x"}'],
  ])('%s', (_, key, expected) => {
    expect(key).toBe(expected);
  });

  it('equal requests give equal keys whatever the key order; other parameters give other keys', () => {
    expect(snapshotKey('get', '/pos/orders', { a: 1, b: 2 })).toBe(snapshotKey('get', '/pos/orders', { b: 2, a: 1 }));
    expect(snapshotKey('get', '/pos/orders', { a: 1 })).not.toBe(snapshotKey('get', '/pos/orders', { a: 2 }));
  });
});

describe('records made offline', () => {
  it('a local order adds up its lines and reads the three price spellings', () => {
    const order = localOrder(
      {
        table_id: 4,
        items: [
          { name: '  Latte ', unit_price: 3.5, quantity: 2 },
          { unitPrice: '2', quantity: 0 },
          { price: -4, quantity: 3, notes: 7 },
        ],
      },
      1734265200123,
      new Date('2026-12-15T12:00:00Z'),
    );
    expect(order).toMatchObject({
      id: 1734265200123,
      orderId: 1734265200123,
      order_id: 1734265200123,
      number: 'LOCAL-200123',
      tableId: 4,
      status: 'pending',
      subtotal: 9,
      total: 9,
      tax: 0,
      createdAt: '2026-12-15T12:00:00.000Z',
      offline: true,
      pendingSync: true,
    });
    expect(order.items).toEqual([
      expect.objectContaining({ id: '1734265200123-1', name: 'Latte', price: 3.5, unitPrice: 3.5, quantity: 2, notes: '' }),
      expect.objectContaining({ id: '1734265200123-2', name: 'Item', price: 2, quantity: 1 }),
      expect.objectContaining({ id: '1734265200123-3', price: 0, quantity: 3, notes: '' }),
    ]);
  });

  it.each([
    ['no rates', { items: [{ unit_price: 3.9, quantity: 1 }] }, { subtotal: 3.9, discount: 0, tax: 0, total: 3.9 }],
    // The till's 8 % over a Flat White: the figure the service answers once the sale syncs.
    ['the order tax rate', { tax_rate: 8, items: [{ unit_price: 3.9, quantity: 1, tax_rate: 0 }] }, { subtotal: 3.9, tax: 0.31, total: 4.21 }],
    ['line discount, then line tax, then order tax', { tax_rate: 10, items: [{ unit_price: 10, quantity: 3, discount_pct: 15, tax_rate: 20 }] }, { subtotal: 30, discount: 4.5, tax: 8.16, total: 33.66 }],
    ['half a cent rounds away from zero, per line', { items: [{ unit_price: 0.25, quantity: 1, tax_rate: 10 }, { unit_price: 0.25, quantity: 1, tax_rate: 10 }] }, { tax: 0.06, total: 0.56 }],
    ['rates outside 0–100 are ignored', { tax_rate: -5, items: [{ unit_price: 2, quantity: 2, tax_rate: 'x', discount_pct: 150 }] }, { subtotal: 4, discount: 0, tax: 0, total: 4 }],
  ])('a local order prices its lines like the service: %s', (_, body, figures) => {
    expect(localOrder(body, 1734265200123)).toMatchObject(figures);
  });

  it('a local table takes the first non-blank name and a positive seat count', () => {
    expect(localTable({ label: ' ', name: 'Patio 2', seats: 0, capacity: 6 }, 9)).toMatchObject({ id: 9, label: 'Patio 2', number: 'Patio 2', seats: 4, status: 'available' });
    expect(localTable({}, 9)).toMatchObject({ label: '9', seats: 4 });
  });
});

describe('where a cached answer keeps its list', () => {
  const add = upsert({ id: 3, n: 'new' });
  it.each<[string, unknown, unknown]>([
    ['a bare list', [{ id: 1 }], [{ id: 3, n: 'new' }, { id: 1 }]],
    ['under its key', { orders: [{ id: 1 }], total: 1 }, { orders: [{ id: 3, n: 'new' }, { id: 1 }], total: 1 }],
    ['under data.<key>', { data: { orders: [] } }, { data: { orders: [{ id: 3, n: 'new' }] } }],
    ['under data.data', { data: { data: [] } }, { data: { data: [{ id: 3, n: 'new' }] } }],
    ['under data', { data: [{ id: 3, n: 'old', x: 1 }] }, { data: [{ id: 3, n: 'new', x: 1 }] }],
    ['nowhere: the key is added', { page: 1 }, { page: 1, orders: [{ id: 3, n: 'new' }] }],
    ['not an object at all', 'oops', { orders: [{ id: 3, n: 'new' }] }],
  ])('%s', (_, cached, expected) => {
    expect(patchCachedAnswer(cached, ['orders', 'data'], add)).toEqual(expected);
  });
});

describe('what a write does to the cached lists', () => {
  const apply = (plan: PatchPlan, lists: Record<string, unknown[]>) => {
    const out = { ...lists };
    for (const l of plan.lists) out[l.path] = l.change(out[l.path] ?? []);
    return out;
  };
  const start = {
    '/pos/orders': [{ id: 5, status: 'pending' }, { id: 7, status: 'pending' }],
    '/pos/tables': [{ id: 2, label: 'T2', status: 'available' }],
    '/pos/customers': [{ id: 11, name: 'Ann' }],
  };

  it.each<[string, string, string, unknown, unknown, string, unknown[]]>([
    ['new order, answer with the service id', 'post', '/pos/orders', { items: [{ price: 2, quantity: 2 }] }, { orderId: 9 }, '/pos/orders',
      [expect.objectContaining({ id: 9, orderId: 9, order_id: 9, total: 4 }), { id: 5, status: 'pending' }, { id: 7, status: 'pending' }]],
    ['table status', 'put', '/pos/tables/2/status', { status: 'occupied' }, {}, '/pos/tables', [{ id: 2, label: 'T2', status: 'occupied' }]],
    ['table edit keeps its id', 'put', '/pos/tables/2', { label: 'Bar' }, { id: 99, label: 'Bar 1' }, '/pos/tables', [{ id: 2, label: 'Bar 1', status: 'available' }]],
    ['table delete', 'delete', '/pos/tables/2', undefined, {}, '/pos/tables', []],
    ['void', 'post', '/pos/orders/5/void', {}, {}, '/pos/orders', [{ id: 5, status: 'voided' }, { id: 7, status: 'pending' }]],
    ['payment', 'post', '/pos/orders/7/payment', {}, {}, '/pos/orders', [{ id: 5, status: 'pending' }, { id: 7, status: 'paid' }]],
    ['hold', 'post', '/pos/orders/5/hold', {}, {}, '/pos/orders', [{ id: 5, status: 'held' }, { id: 7, status: 'pending' }]],
    ['status from the body', 'put', '/pos/orders/5/status', { status: 'ready' }, {}, '/pos/orders', [{ id: 5, status: 'ready' }, { id: 7, status: 'pending' }]],
    ['status without one', 'put', '/pos/orders/5/status', {}, {}, '/pos/orders', [{ id: 5, status: 'pending' }, { id: 7, status: 'pending' }]],
    ['send to kitchen', 'post', '/pos/orders/7/send-to-kitchen', {}, {}, '/pos/orders', [{ id: 5, status: 'pending' }, { id: 7, status: 'sent' }]],
    ['new customer from the answer', 'post', '/pos/customers', { name: 'Bo' }, { id: 12, name: 'Bo' }, '/pos/customers', [{ id: 12, name: 'Bo' }, { id: 11, name: 'Ann' }]],
    ['customer edit', 'patch', '/pos/customers/11', { name: 'Anne' }, undefined, '/pos/customers', [{ id: 11, name: 'Anne' }]],
    // A line of order 5 is removed, not order 7.
    ['order line delete leaves the orders', 'delete', '/pos/orders/5/items/7', undefined, {}, '/pos/orders', start['/pos/orders']],
  ])('%s', (_, method, path, body, answer, listPath, expected) => {
    expect(apply(planPatch(method, path, body, answer, 1e12), start)[listPath]).toEqual(expected);
  });

  it('writes outside the list paths patch nothing; a status write also updates the order snapshot', () => {
    expect(planPatch('post', '/pos/cash/drop', { amount: 5 }, {}).lists).toEqual([]);
    expect(planPatch('post', '/pos/orders/5/void', {}, {}).orderStatus).toEqual({ id: '5', status: 'voided' });
  });
});

describe('local ids replaced by the service ids', () => {
  const map = new Map<string, string | number>([['1734265200123', 41]]);
  it.each<[string, string, unknown, string, unknown]>([
    ['path segment', '/pos/orders/1734265200123/void', { reason: 'x' }, '/pos/orders/41/void', { reason: 'x' }],
    ['number in body keeps its type', '/pos/orders/5/transfer-table', { new_table_id: 1734265200123 }, '/pos/orders/5/transfer-table', { new_table_id: 41 }],
    ['text in a nested body', '/pos/x', { items: [{ order_id: '1734265200123' }] }, '/pos/x', { items: [{ order_id: '41' }] }],
    ['unknown long numbers stay', '/pos/orders/1734265200999/void', { barcode: 4006381333931 }, '/pos/orders/1734265200999/void', { barcode: 4006381333931 }],
  ])('%s', (_, path, body, wantPath, wantBody) => {
    expect(rewritePath(path, map)).toBe(wantPath);
    expect(rewriteBody(body, map)).toEqual(wantBody);
  });

  it('finds the local-looking ids a write refers to', () => {
    expect(localIdsIn('/pos/orders/1734265200123/void', { table: 1734265200456, n: 5, s: '12' }).sort()).toEqual(['1734265200123', '1734265200456']);
  });
});
