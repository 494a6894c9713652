// The pure rules of the local-first layer: which writes may wait, how answers are keyed,
// what a write made offline looks like, and how it changes the cached lists.
import { isPlainObject } from '../api/keys';
import { lineFigures } from '../money/money';

type Rec = Record<string, unknown>;

/** Writes that need the service there and then: heartbeats, PIN checks, location access, staff edits. */
export function isQueueable(path: string): boolean {
  if (!path.startsWith('/pos/')) return false;
  return !(
    path.endsWith('/heartbeat') ||
    /\/verify(?:[/-]|$)/.test(path) ||
    path.endsWith('/verify-pin') ||
    path.endsWith('/manager/verify') ||
    path.includes('/access/') ||
    path.includes('/users/')
  );
}

/** JSON text with object keys sorted, so equal requests give equal keys. */
export function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map((v) => canonical(v === undefined ? null : v)).join(',')}]`;
  if (isPlainObject(value)) {
    const keys = Object.keys(value)
      .filter((k) => value[k] !== undefined)
      .sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

/** A deep JSON copy; absent values drop out. */
export function jsonCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

/** A body as the local database may hold it: never with a PIN. */
export function withoutPin(body: unknown): unknown {
  if (!isPlainObject(body) || !('pin' in body)) return body;
  const { pin: _pin, ...rest } = body;
  return rest;
}

export function snapshotKey(method: string, url: string, params?: unknown, requestBody?: unknown): string {
  const p = params === undefined ? null : jsonCopy(params);
  const b = requestBody === undefined ? null : withoutPin(jsonCopy(requestBody));
  return canonical({ method, url, params: p ?? null, requestBody: b ?? null });
}

// Cached lists that writes patch, with the keys their answers may hold the list under.
export const LIST_PATHS: readonly (readonly [string, readonly string[]])[] = [
  ['/pos/tables', ['tables', 'data']],
  ['/pos/orders', ['orders', 'data']],
  ['/pos/menu-items', ['items', 'products', 'data']],
  ['/pos/customers', ['customers', 'data']],
  ['/pos/gift-cards', ['giftCards', 'cards', 'data']],
  ['/pos/modifiers', ['modifiers', 'groups', 'data']],
  ['/pos/combos', ['combos', 'data']],
  ['/pos/stock/inventory', ['items', 'inventory', 'data']],
];

export function listKeysOf(listPath: string): readonly string[] {
  return LIST_PATHS.find(([p]) => p === listPath)?.[1] ?? ['data'];
}

/** The list path a write's path belongs to: equal to it, or followed in it by `/`. */
export function collectionOf(path: string): string | null {
  return LIST_PATHS.find(([p]) => path === p || path.startsWith(`${p}/`))?.[0] ?? null;
}

export type RecordId = string | number;

/** `id`, else `orderId`, else `order_id`: a finite number or non-blank text. */
export function recordId(record: unknown): RecordId | null {
  if (!isPlainObject(record)) return null;
  for (const key of ['id', 'orderId', 'order_id']) {
    const v = record[key];
    if (v === undefined || v === null) continue;
    if (typeof v === 'number' && Number.isFinite(v)) return v;
    if (typeof v === 'string' && v.trim() !== '') return v;
    return null;
  }
  return null;
}

export const sameId = (a: RecordId | null, b: RecordId | null): boolean => a !== null && b !== null && String(a) === String(b);

let lastLocalId = 0;

/** A local id: now in ms plus 0..999, never repeating within a page. */
export function newLocalId(now = Date.now()): number {
  let id = now + Math.floor(Math.random() * 1000);
  if (id <= lastLocalId) id = lastLocalId + 1;
  lastLocalId = id;
  return id;
}

/** Ids the local layer hands out are far above any the service counts to. */
export const looksLocal = (value: unknown): boolean => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : NaN;
  return Number.isSafeInteger(n) && n >= 1e12;
};

const firstText = (...values: unknown[]): string | undefined => {
  for (const v of values) {
    if (typeof v === 'string' && v.trim() !== '') return v.trim();
    if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  }
  return undefined;
};

const asNumber = (v: unknown): number => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);

/** A percentage of an amount in cents, rounded half away from zero the way the service prices orders. */
function percentOf(cents: number, percent: number): number {
  const parts = Math.round(percent * 10_000);
  const exact = Math.abs(cents * parts);
  const q = Math.floor((exact * 2 + 1_000_000) / 2_000_000);
  return cents * parts < 0 ? -q : q;
}

const percentIn = (v: unknown): number => {
  const n = asNumber(v);
  return Number.isFinite(n) && n > 0 && n <= 100 ? n : 0;
};

/**
 * The order's figures as the service will price them: each line's discount and tax in whole
 * cents, then the order's own tax rate over the lines' total. An order rung up offline then
 * shows the same total on the till before and after it reaches the service.
 */
function priceLocal(items: { price: number; quantity: number; discount_pct?: unknown; tax_rate?: unknown }[], orderTaxRate: unknown) {
  let subtotal = 0;
  let discount = 0;
  let tax = 0;
  let total = 0;
  for (const it of items) {
    const { gross, discount: off } = lineFigures({ unitPrice: Math.round(it.price * 100), quantity: it.quantity, discountPct: percentIn(it.discount_pct) }, { whole: Math.round, percentOf });
    const lineTax = percentOf(gross - off, percentIn(it.tax_rate));
    subtotal += gross;
    discount += off;
    tax += lineTax;
    total += gross - off + lineTax;
  }
  const orderTax = percentOf(total, percentIn(orderTaxRate));
  return { subtotal: subtotal / 100, discount: discount / 100, tax: (tax + orderTax) / 100, total: (total + orderTax) / 100 };
}

export function localOrder(body: unknown, id: number, now = new Date()): Rec {
  const b: Rec = isPlainObject(body) ? body : {};
  const items = (Array.isArray(b.items) ? b.items : []).map((raw, i) => {
    const item: Rec = isPlainObject(raw) ? raw : {};
    const priceRaw = [item.unit_price, item.unitPrice, item.price].find((v) => v !== undefined && v !== null);
    const p = asNumber(priceRaw);
    const price = Number.isFinite(p) && p >= 0 ? p : 0;
    const q = asNumber(item.quantity);
    const quantity = Number.isFinite(q) && q > 0 ? q : 1;
    const name = typeof item.name === 'string' && item.name.trim() !== '' ? item.name.trim() : 'Item';
    return { ...item, id: `${id}-${i + 1}`, name, price, unitPrice: price, quantity, notes: typeof item.notes === 'string' ? item.notes : '' };
  });
  const figures = priceLocal(items, b.tax_rate);
  const table = b.table_id ?? b.tableId;
  const created = now.toISOString();
  return {
    ...b,
    id,
    orderId: id,
    order_id: id,
    number: `LOCAL-${String(id).slice(-6)}`,
    tableId: table,
    table_id: table,
    status: 'pending',
    items,
    subtotal: figures.subtotal,
    tax: figures.tax,
    tip: 0,
    discount: figures.discount,
    total: figures.total,
    createdAt: created,
    created_at: created,
    offline: true,
    pendingSync: true,
  };
}

export function localTable(body: unknown, id: number): Rec {
  const b: Rec = isPlainObject(body) ? body : {};
  const label = firstText(b.label, b.name, b.number) ?? String(id);
  const seatsRaw = asNumber(b.seats ?? b.capacity);
  return {
    ...b,
    id,
    label,
    name: label,
    number: label,
    seats: Number.isFinite(seatsRaw) && seatsRaw > 0 ? seatsRaw : 4,
    status: typeof b.status === 'string' && b.status.trim() !== '' ? b.status : 'available',
    offline: true,
    pendingSync: true,
  };
}

/** The answer given to a screen for a write that waits in the outbox. */
export function optimisticResponse(method: string, path: string, body: unknown, id: number, now = new Date()): Rec {
  if (method === 'post' && path === '/pos/orders') return localOrder(body, id, now);
  if (method === 'post' && path === '/pos/tables') return localTable(body, id);
  return { ...(isPlainObject(body) ? body : {}), id, offline: true, pendingSync: true };
}

/** Merge a created record's local form with the service's answer; the answer wins. */
export function mergeCreated(local: Rec, answer: unknown): Rec {
  const a: Rec = isPlainObject(answer) ? answer : {};
  const merged: Rec = { ...local, ...a };
  const id = recordId(a) ?? recordId(local);
  if (id !== null) merged.id = id;
  if (a.orderId !== undefined || a.order_id !== undefined || local.orderId !== undefined || local.order_id !== undefined) {
    merged.orderId = id;
    merged.order_id = id;
  }
  if (a.pendingSync) {
    merged.offline = true;
    merged.pendingSync = true;
  } else {
    delete merged.offline;
    delete merged.pendingSync;
  }
  return merged;
}

// ---- list patching ----------------------------------------------------------

export type ListChange = (list: unknown[]) => unknown[];

export function upsert(record: unknown): ListChange {
  return (list) => {
    const id = recordId(record);
    if (id !== null) {
      const at = list.findIndex((r) => sameId(recordId(r), id));
      if (at >= 0) {
        const next = [...list];
        next[at] = { ...(isPlainObject(list[at]) ? list[at] : {}), ...(isPlainObject(record) ? record : {}) };
        return next;
      }
    }
    return [record, ...list];
  };
}

export const removeId =
  (id: RecordId): ListChange =>
  (list) =>
    list.filter((r) => !sameId(recordId(r), id));

export const mergeInto =
  (id: RecordId, fields: Rec): ListChange =>
  (list) =>
    list.map((r) => (sameId(recordId(r), id) && isPlainObject(r) ? { ...r, ...fields, id: r.id ?? id } : r));

/** Applies a change to the list inside one cached answer, wherever the answer keeps it. */
/** The first `max` records of a list, and any later one still waiting to reach the service. */
export function boundList(list: unknown[], max: number): unknown[] {
  if (list.length <= max) return list;
  return list.filter((r, i) => i < max || (isPlainObject(r) && r.pendingSync === true));
}

export function patchCachedAnswer(cached: unknown, keys: readonly string[], change: ListChange): unknown {
  if (Array.isArray(cached)) return change(cached);
  if (!isPlainObject(cached)) return { [keys[0]!]: change([]) };
  for (const k of keys) if (Array.isArray(cached[k])) return { ...cached, [k]: change(cached[k]) };
  const data = cached.data;
  if (isPlainObject(data)) {
    for (const k of keys) if (Array.isArray(data[k])) return { ...cached, data: { ...data, [k]: change(data[k]) } };
    if (Array.isArray(data.data)) return { ...cached, data: { ...data, data: change(data.data) } };
  }
  if (Array.isArray(data)) return { ...cached, data: change(data) };
  return { ...cached, [keys[0]!]: change([]) };
}

/** What a write does to the cached answers: list changes per list path, and single-record snapshots. */
export interface PatchPlan {
  lists: { path: string; change: ListChange; adds: boolean }[];
  /** GET /pos/orders/<id> snapshots to store outright. */
  orderSnapshots: { id: RecordId; record: Rec }[];
  /** GET /pos/orders/<id> snapshots that take a new status. */
  orderStatus?: { id: string; status: string };
}

const ORDER_STATUS_ENDINGS: readonly (readonly [string, string | null])[] = [
  ['/status', null],
  ['/payment', 'paid'],
  ['/void', 'voided'],
  ['/refund', 'refunded'],
  ['/hold', 'held'],
  ['/send-to-kitchen', 'sent'],
];

export function planPatch(method: string, path: string, body: unknown, answer: unknown, localId: number = newLocalId()): PatchPlan {
  const plan: PatchPlan = { lists: [], orderSnapshots: [] };
  const b: Rec = isPlainObject(body) ? body : {};
  const fieldsOf = (): Rec => (isPlainObject(answer) ? answer : b);

  if (method === 'post' && (path === '/pos/orders' || path === '/pos/tables')) {
    const isOrder = path === '/pos/orders';
    const record = mergeCreated(isOrder ? localOrder(body, localId) : localTable(body, localId), answer);
    plan.lists.push({ path, change: upsert(record), adds: true });
    const id = recordId(record);
    if (isOrder && id !== null) plan.orderSnapshots.push({ id, record });
    return plan;
  }
  const table = /^\/pos\/tables\/([^/]+)(\/status)?$/.exec(path);
  if (table && table[2] && (method === 'put' || method === 'patch')) {
    plan.lists.push({ path: '/pos/tables', change: mergeInto(table[1]!, { status: b.status }), adds: false });
    return plan;
  }
  if (table && !table[2]) {
    const change = method === 'delete' ? removeId(table[1]!) : mergeInto(table[1]!, fieldsOf());
    plan.lists.push({ path: '/pos/tables', change, adds: false });
    return plan;
  }
  const order = /^\/pos\/orders\/([^/]+)\/.+$/.exec(path);
  if (order) {
    const ending = ORDER_STATUS_ENDINGS.find(([e]) => path.endsWith(e));
    if (ending) {
      const status = ending[1] ?? (typeof b.status === 'string' ? b.status : 'pending');
      plan.lists.push({ path: '/pos/orders', change: mergeInto(order[1]!, { status }), adds: false });
      plan.orderStatus = { id: order[1]!, status };
      return plan;
    }
  }
  const collection = collectionOf(path);
  if (collection === null) return plan;
  if (method === 'post') {
    plan.lists.push({ path: collection, change: upsert(answer ?? body), adds: true });
    return plan;
  }
  // Only the collection's own item: `/pos/orders/5/items/7` names a line, not order 7.
  const last = path.slice(collection.length + 1);
  if (!/^\d+$/.test(last)) return plan;
  if (method === 'delete') plan.lists.push({ path: collection, change: removeId(last), adds: false });
  else plan.lists.push({ path: collection, change: mergeInto(last, fieldsOf()), adds: false });
  return plan;
}

// ---- local id mapping -------------------------------------------------------

/** The path with every segment that is a mapped local id replaced by its server id. */
export function rewritePath(path: string, map: ReadonlyMap<string, RecordId>): string {
  return path
    .split('/')
    .map((seg) => {
      const to = map.get(seg);
      return to === undefined ? seg : encodeURIComponent(String(to));
    })
    .join('/');
}

/** A copy of the body with every mapped local id (as number or text) replaced, keeping its type. */
export function rewriteBody(body: unknown, map: ReadonlyMap<string, RecordId>): unknown {
  if (Array.isArray(body)) return body.map((v) => rewriteBody(v, map));
  if (isPlainObject(body)) return Object.fromEntries(Object.entries(body).map(([k, v]) => [k, rewriteBody(v, map)]));
  if ((typeof body === 'number' || typeof body === 'string') && looksLocal(body)) {
    const to = map.get(String(body));
    if (to === undefined) return body;
    if (typeof body === 'number') return typeof to === 'number' ? to : Number.isFinite(Number(to)) ? Number(to) : to;
    return String(to);
  }
  return body;
}

/** Local ids a write still refers to (in its path or body). */
export function localIdsIn(path: string, body: unknown): string[] {
  const found = new Set<string>();
  for (const seg of path.split('/')) if (looksLocal(seg)) found.add(seg);
  const walk = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(walk);
    else if (isPlainObject(v)) Object.values(v).forEach(walk);
    else if ((typeof v === 'number' || typeof v === 'string') && looksLocal(v)) found.add(String(v));
  };
  walk(body);
  return [...found];
}

// ---- failures ---------------------------------------------------------------

export interface FailureLike {
  status: number;
  code: string;
}

/** No answer from the service at all: it or the network is away. */
export const isUnreachable = (e: FailureLike, browserOffline = false): boolean =>
  browserOffline || e.status === 0 || e.code === 'NETWORK_ERROR' || e.code === 'TIMEOUT';

/** An answer that says "not now" rather than "no": worth trying again by itself. */
export const isTransient = (e: FailureLike): boolean =>
  isUnreachable(e) || e.status >= 500 || e.status === 408 || e.status === 425 || e.status === 429;

/** Back-off before the next automatic attempt: 2 s doubling to a 5 min ceiling. */
export const backoffMs = (retries: number): number => Math.min(300_000, 2000 * 2 ** Math.max(0, Math.min(retries - 1, 20)));
