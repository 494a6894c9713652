// Cart records, their normalisation and the totals arithmetic. Amounts are never
// rounded here; rounding happens only when an amount is formatted.
import { lineFigures, lineTotal } from '../money/money';

export interface CartModifier {
  id: string;
  name: string;
  priceDelta: number;
  [extra: string]: unknown;
}

export interface CartProduct {
  productId: number;
  name: string;
  sku?: string;
  barcode?: string;
  unitPrice: number;
  price: number;
  taxRate?: number;
  comboId?: number;
  variantName?: string;
  modifiers?: CartModifier[];
  /** The backend's id of the order line this product came from (a resumed order). */
  orderItemId?: number;
}

export interface CartLine {
  lineId: string;
  id: string;
  productId: number;
  name: string;
  sku?: string;
  barcode?: string;
  unitPrice: number;
  price: number;
  quantity: number;
  modifiers: CartModifier[];
  comboId?: number;
  variantName?: string;
  discountPct: number;
  discountAmount: number;
  taxRate: number;
  status: string;
  notes?: string;
  /** The backend order lines this line stands for, when it came from a resumed order. */
  orderItemIds?: number[];
}

export interface OrderDiscount {
  type: string;
  value: number;
}

export interface CartPayment {
  amount: number;
  [extra: string]: unknown;
}

/** A finite number above 0, rounded down; anything else is missing. */
export function positiveInt(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n) || n <= 0) return null;
  const whole = Math.floor(n);
  return whole > 0 ? whole : null;
}

/** Negative or non-finite amounts count as 0. */
export const amount = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

export const clampPercent = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;

export const sanitizeModifiers = (mods: unknown): CartModifier[] =>
  Array.isArray(mods) ? mods.filter((m) => m && typeof m === 'object').map((m: CartModifier) => ({ ...m, priceDelta: amount(m.priceDelta) })) : [];

export function lineIdentity(productId: number, variantName: string | undefined, modifiers: CartModifier[]): string {
  const ids = modifiers.map((m) => String(m.id)).sort();
  return `${productId}:${variantName ?? ''}:${ids.join(',')}`;
}

/** A fresh line for a product, or null when its id is not a positive integer. */
export function lineFor(product: CartProduct): CartLine | null {
  const productId = positiveInt(product.productId);
  if (productId === null) return null;
  const modifiers = sanitizeModifiers(product.modifiers);
  const variantName = typeof product.variantName === 'string' ? product.variantName : undefined;
  const lineId = lineIdentity(productId, variantName, modifiers);
  const unitPrice = amount(product.unitPrice);
  const line: CartLine = {
    lineId,
    id: lineId,
    productId,
    name: product.name,
    sku: product.sku,
    barcode: product.barcode,
    unitPrice,
    price: unitPrice,
    quantity: 1,
    modifiers,
    discountPct: 0,
    discountAmount: 0,
    taxRate: amount(product.taxRate),
    status: 'pending',
  };
  const comboId = positiveInt(product.comboId);
  if (comboId !== null) line.comboId = comboId;
  if (variantName !== undefined) line.variantName = variantName;
  const orderItemId = positiveInt(product.orderItemId);
  if (orderItemId !== null) line.orderItemIds = [orderItemId];
  return line;
}

export function sanitizeDiscount(discount: OrderDiscount | null | undefined): OrderDiscount | null {
  if (!discount || typeof discount !== 'object') return null;
  const value = discount.type === 'percentage' ? clampPercent(discount.value) : amount(discount.value);
  return { ...discount, value };
}

export interface CartFigureInput {
  items: CartLine[];
  orderDiscount: OrderDiscount | null;
  tipAmount: number;
  payments: CartPayment[];
}

export interface CartFigures {
  subtotal: number;
  discountTotal: number;
  taxTotal: number;
  total: number;
  amountPaid: number;
  amountDue: number;
  itemCount: number;
}

export function cartFigures(cart: CartFigureInput): CartFigures {
  let subtotal = 0;
  let lineDiscounts = 0;
  for (const line of cart.items) {
    const { total, discount } = lineFigures(line);
    subtotal += total;
    lineDiscounts += discount;
  }
  const d = cart.orderDiscount;
  const percentage = d?.type === 'percentage';
  const orderDiscount = !d ? 0 : percentage ? (subtotal * d.value) / 100 : d.value;
  // The order discount lowers every line's tax base in proportion.
  const share = !d ? 0 : percentage ? d.value / 100 : d.value / (subtotal === 0 ? 1 : subtotal);
  let taxTotal = 0;
  for (const line of cart.items) taxTotal += (lineTotal(line) * (1 - share) * (line.taxRate || 0)) / 100;
  const total = Math.max(0, subtotal - orderDiscount + taxTotal + (cart.tipAmount || 0));
  const amountPaid = cart.payments.reduce((sum, p) => sum + amount(p.amount), 0);
  return {
    subtotal,
    discountTotal: lineDiscounts + orderDiscount,
    taxTotal,
    total,
    amountPaid,
    amountDue: Math.max(0, total - amountPaid),
    itemCount: cart.items.reduce((sum, l) => sum + l.quantity, 0),
  };
}

/** The three figures of the cart panel: the cart's total, the terminal tax on it, and their sum. */
export function panelFigures(cartTotal: number, terminalRate: number) {
  const tax = cartTotal * terminalRate;
  return { subtotal: cartTotal, tax, taxLabel: `Tax (${Math.round(terminalRate * 100)}%)`, total: cartTotal + tax };
}

/** A stored line made whole again, or null when it cannot be addressed. */
export function restoreLine(raw: unknown): CartLine | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Partial<CartLine>;
  const lineId = typeof r.lineId === 'string' ? r.lineId : typeof r.id === 'string' ? r.id : null;
  const quantity = positiveInt(r.quantity);
  if (lineId === null || quantity === null) return null;
  const unitPrice = amount(r.unitPrice ?? r.price);
  return {
    ...r,
    lineId,
    id: lineId,
    productId: positiveInt(r.productId) ?? positiveInt(lineId.split(':')[0]) ?? 0,
    name: typeof r.name === 'string' ? r.name : 'Item',
    unitPrice,
    price: unitPrice,
    quantity,
    modifiers: sanitizeModifiers(r.modifiers),
    discountPct: clampPercent(r.discountPct),
    discountAmount: amount(r.discountAmount),
    taxRate: amount(r.taxRate),
    status: typeof r.status === 'string' ? r.status : 'pending',
    ...(Array.isArray(r.orderItemIds) ? { orderItemIds: r.orderItemIds.map(positiveInt).filter((n): n is number => n !== null) } : {}),
  };
}
