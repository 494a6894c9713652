import { useQuery } from '@tanstack/react-query';
import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import type { CartProduct } from '../../sale/cart';

export interface MenuItem {
  id: string;
  name: string;
  price: number;
  category: string;
  image?: string;
  available: boolean;
  sku?: string;
  stock?: number;
  description?: string;
  taxRate?: number;
  barcode?: string;
}

export interface Menu {
  items: MenuItem[];
  categories: string[];
  /** Lower-cased name, SKU, barcode and category of each item, in item order, for search. */
  haystacks: string[];
}

type Rec = Record<string, unknown>;

export class MenuShapeError extends Error {}

function pick(item: Rec, keys: string[]): unknown {
  for (const key of keys) {
    const v = item[key];
    if (v !== undefined && v !== null) return v;
  }
  return undefined;
}

function text(item: Rec, keys: string[], field: string): string | undefined {
  const v = pick(item, keys);
  if (v === undefined) return undefined;
  if (typeof v !== 'string') throw new MenuShapeError(`menu item ${field} is not text`);
  return v;
}

function finite(item: Rec, key: string | string[]): number | undefined {
  const v = pick(item, Array.isArray(key) ? key : [key]);
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

export function normaliseMenuItem(raw: unknown): MenuItem {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) throw new MenuShapeError('menu item is not a record');
  const r = raw as Rec;
  const id = r.id;
  if (typeof id !== 'string' && typeof id !== 'number') throw new MenuShapeError('menu item has no id');
  const priceRaw = pick(r, ['price', 'salePrice', 'sale_price']);
  const price = typeof priceRaw === 'number' || typeof priceRaw === 'string' ? Number(priceRaw) : NaN;
  const available = pick(r, ['available', 'isActive', 'is_active']);
  if (available !== undefined && typeof available !== 'boolean') throw new MenuShapeError('menu item availability is not a boolean');
  const item: MenuItem = {
    id: String(id),
    name: text(r, ['name'], 'name') ?? 'Item',
    price: Number.isFinite(price) ? price : 0,
    category: text(r, ['category', 'categoryName', 'category_name'], 'category') ?? 'Other',
    available: available ?? true,
  };
  const optional: [keyof MenuItem, string | undefined][] = [
    ['image', text(r, ['image', 'imageUrl', 'image_url'], 'image')],
    ['sku', text(r, ['sku'], 'sku')],
    ['description', text(r, ['description'], 'description')],
    ['barcode', text(r, ['barcode'], 'barcode')],
  ];
  for (const [key, value] of optional) if (value !== undefined) (item as unknown as Rec)[key] = value;
  const stock = finite(r, 'stock');
  if (stock !== undefined) item.stock = stock;
  const taxRate = finite(r, ['taxRate', 'tax_rate']);
  if (taxRate !== undefined) item.taxRate = taxRate;
  return item;
}

// A search box cannot hold a newline, so a match never spans two fields.
const searchText = (m: MenuItem) => [m.name, m.sku, m.barcode, m.category].filter((v) => v !== undefined).join('\n').toLowerCase();

/** The grid's menu from a getMenuItems answer; one malformed item fails the whole load. */
export function readMenu(answer: unknown): Menu {
  const a = answer && typeof answer === 'object' ? (answer as Rec) : {};
  const list = Array.isArray(a.items) ? a.items : Array.isArray(a.data) ? a.data : [];
  const items = list.map(normaliseMenuItem);
  const categories = [...new Set(items.map((m) => m.category))].sort((x, y) => (x < y ? -1 : x > y ? 1 : 0));
  return { items, categories, haystacks: items.map(searchText) };
}

export const ALL = 'All';

/** Indexes of the items shown for a chip and a search text. */
export function filterMenu(menu: Menu, category: string, search: string): number[] {
  const needle = search.trim().toLowerCase();
  const out: number[] = [];
  const { items, haystacks } = menu;
  for (let i = 0; i < items.length; i++) {
    if (category !== ALL && items[i]!.category !== category) continue;
    if (needle && !haystacks[i]!.includes(needle)) continue;
    out.push(i);
  }
  return out;
}

/** The stock badge text, or null when there is none to show. */
export function stockBadge(stock: number | undefined, inventory: boolean): string | null {
  if (!inventory || stock === undefined || !Number.isFinite(stock)) return null;
  const n = Number.isInteger(stock) ? String(stock) : stock.toFixed(3).replace(/0+$/, '').replace(/\.$/, '');
  return `${n} in stock`;
}

export class AddItemError extends Error {}

export function cartProductFrom(item: MenuItem): CartProduct {
  const id = Number(item.id.trim());
  if (item.id.trim() === '' || !Number.isInteger(id) || id <= 0) throw new AddItemError('Select a valid menu item before adding it.');
  const product: CartProduct = { productId: id, name: item.name, unitPrice: item.price, price: item.price };
  if (item.sku !== undefined) product.sku = item.sku;
  if (item.barcode !== undefined) product.barcode = item.barcode;
  if (item.taxRate !== undefined) product.taxRate = item.taxRate;
  return product;
}

export const MENU_QUERY_KEY = ['pos-menu-items'];

export function useMenu() {
  return useQuery({
    queryKey: MENU_QUERY_KEY,
    queryFn: async () => readMenu(await unwrap(api.getMenuItems())),
    staleTime: 120000,
  });
}
