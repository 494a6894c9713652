import { describe, expect, it } from 'vitest';
import { ALL, cartProductFrom, filterMenu, normaliseMenuItem, readMenu, stockBadge } from './menu';

describe('menu items', () => {
  it('reads each field from its accepted keys with defaults', () => {
    expect(normaliseMenuItem({ id: 7 })).toEqual({ id: '7', name: 'Item', price: 0, category: 'Other', available: true });
    expect(
      normaliseMenuItem({
        id: '8', name: 'Tea', salePrice: '2.5', categoryName: 'Hot', imageUrl: 'images/t.png', isActive: false,
        sku: 'T-1', stock: '4', taxRate: 'x', barcode: '123', description: 'd',
      }),
    ).toEqual({ id: '8', name: 'Tea', price: 2.5, category: 'Hot', image: 'images/t.png', available: false, sku: 'T-1', stock: 4, barcode: '123', description: 'd' });
    // Snake-case forms of queued offline answers.
    expect(normaliseMenuItem({ id: 9, sale_price: 3, category_name: 'C', image_url: 'u', is_active: true, tax_rate: 8 })).toMatchObject({ price: 3, category: 'C', image: 'u', taxRate: 8 });
    expect(normaliseMenuItem({ id: 1, price: 'abc', image: null, stock: '', taxRate: Infinity })).toEqual({ id: '1', name: 'Item', price: 0, category: 'Other', available: true });
  });

  it.each([
    ['a name that is not text', { id: 1, name: 5 }],
    ['no id', { name: 'x' }],
    ['availability that is not a boolean', { id: 1, available: 'yes' }],
  ])('%s fails the whole load', (_, bad) => {
    expect(() => readMenu({ items: [{ id: 2, name: 'ok' }, bad] })).toThrow();
  });

  it('takes items, else data, else nothing; categories distinct in code-unit order', () => {
    const menu = readMenu({ items: [{ id: 1, category: 'b' }, { id: 2, category: 'B' }, { id: 3, category: 'b' }, { id: 4 }] });
    expect(menu.categories).toEqual(['B', 'Other', 'b']);
    expect(readMenu({ data: [{ id: 1 }] }).items).toHaveLength(1);
    expect(readMenu({ products: [{ id: 1 }] }).items).toEqual([]);
    expect(readMenu(null).items).toEqual([]);
  });
});

describe('grid filter', () => {
  const menu = readMenu({
    items: [
      { id: 1, name: 'Flat White', category: 'Coffee', sku: 'COF-FLW' },
      { id: 2, name: 'Green Tea', category: 'Tea', barcode: '4006381333931' },
      { id: 3, name: 'Cola', category: 'Drinks' },
    ],
  });
  it.each([
    [ALL, '', [0, 1, 2]],
    ['Tea', '', [1]],
    [ALL, '  FLAT ', [0]],
    [ALL, 'cof-', [0]],
    [ALL, '63813', [1]],
    [ALL, 'drinks', [2]],
    ['Tea', 'cola', []],
    [ALL, 'whitecof', []],
  ])('chip %s, search %j', (chip, search, expected) => {
    expect(filterMenu(menu, chip, search)).toEqual(expected);
  });
});

describe('tiles', () => {
  it.each([
    [3, true, '3 in stock'],
    [2.125, true, '2.125 in stock'],
    [2.1, true, '2.1 in stock'],
    [2.5, true, '2.5 in stock'],
    [2.0004, true, '2 in stock'],
    [0, true, '0 in stock'],
    [3, false, null],
    [undefined, true, null],
  ])('stock %s with inventory %s', (stock, inventory, expected) => {
    expect(stockBadge(stock, inventory)).toBe(expected);
  });

  it.each([
    ['12', 12],
    [' 12 ', 12],
    ['12abc', null],
    ['12.5', null],
    ['0', null],
    ['', null],
  ])('product id %j', (id, expected) => {
    const item = normaliseMenuItem({ id, name: 'X', price: 2, taxRate: 5, sku: 'S' });
    if (expected === null) expect(() => cartProductFrom(item)).toThrow('Select a valid menu item before adding it.');
    else expect(cartProductFrom(item)).toEqual({ productId: expected, name: 'X', unitPrice: 2, price: 2, taxRate: 5, sku: 'S' });
  });
});
