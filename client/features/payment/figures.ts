// The arithmetic of the payment screens. Figures stay unrounded for display; `settle`
// is where the amounts that leave the till are rounded, once.
import { minorText, roundMinor } from '../../money/money';
import type { CartLine } from '../../sale/cart';
import { receiptLine, type ReceiptContentItem } from '../../sale/receiptRecords';

export type Tender = 'card' | 'cash' | 'qr';
export type TenderMethod = 'cash' | 'card' | 'gift_card' | 'other';

export interface PaymentFigures {
  base: number;
  tax: number;
  tip: number;
  total: number;
}

export function paymentFigures(base: number, taxRate: number, tip: number, tipsOn: boolean): PaymentFigures {
  const t = tipsOn ? tip : 0;
  const tax = base * taxRate;
  return { base, tax, tip: t, total: base + tax + t };
}

/** Cash typed in: a finite number above 0, else 0. */
export function receivedAmount(typed: string): number {
  const n = typed.trim() === '' ? NaN : Number(typed);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// Compared in cents: a total of 23.004 is shown, and charged, as 23.00, which exact cash covers.
export function cashCovers(total: number, received: number): boolean {
  return total > 0 && Math.round(received * 100) >= Math.round(total * 100);
}

export interface ConfirmState {
  tender: Tender;
  busy: boolean;
  total: number;
  received: number;
}

export function canConfirm(s: ConfirmState): boolean {
  if (s.busy) return false;
  if (s.tender === 'cash') return cashCovers(s.total, s.received);
  return true;
}

export function qrLink(base: string, ref: string, total: number, currency = 'USD'): string {
  return `${base.replace(/\/+$/, '')}/checkout?ref=${encodeURIComponent(ref)}&amount=${minorText(total, currency)}`;
}

export const tipPercent = (preset: number) => `${Math.round(preset * 100)}%`;

/** The tip typed in the custom field: a number of 0 or more, else 0. */
export function customTip(typed: string): number {
  const n = typed.trim() === '' ? NaN : Number(typed);
  return Number.isFinite(n) && n >= 0 ? n : 0;
}

export function loyaltyPoints(total: number): number {
  return Number.isFinite(total) && total > 0 ? Math.trunc(total) : 0;
}

export interface Settled {
  /** The receipt's lines, as printed. */
  items: ReceiptContentItem[];
  subtotal: number;
  discount: number;
  tax: number;
  tip: number;
  total: number;
  amountPaid: number;
  change: number;
}

/**
 * The sale as charged and printed, in minor units: each line's price rounded, the line totals
 * summed, tax and tip rounded, and the total their sum, so the printed receipt adds up to the
 * charge. What the cart takes off beyond its lines is the discount; what it adds (line taxes)
 * counts as tax.
 */
export function settle(lines: CartLine[], figures: PaymentFigures, received: number, tender: Tender, currency = 'USD'): Settled {
  const r = (n: number) => roundMinor(n, currency);
  const items = lines.map((line) => receiptLine(line, currency));
  const subtotal = r(items.reduce((s, i) => s + i.total, 0));
  const base = r(figures.base);
  const discount = r(Math.max(0, subtotal - base));
  const tax = r(r(figures.tax) + Math.max(0, base - subtotal));
  const tip = r(figures.tip);
  const total = r(subtotal - discount + tax + tip);
  const cashIn = tender === 'cash' && received > 0 ? r(received) : total;
  const change = tender === 'cash' ? r(Math.max(0, cashIn - total)) : 0;
  return { items, subtotal, discount, tax, tip, total, amountPaid: cashIn, change };
}

// Multi-pay

export interface TenderLine {
  id: string;
  method: TenderMethod;
  /** What the line pays toward the order. */
  amount: number;
  /** Cash handed over beyond the amount, which comes back as change. */
  tendered?: number;
  createdAt: string;
}

export const paidSum = (lines: TenderLine[]) => lines.reduce((s, l) => s + (Number.isFinite(l.amount) && l.amount > 0 ? l.amount : 0), 0);

export const remainingOf = (total: number, lines: TenderLine[]) => Math.max(0, total - paidSum(lines));

/** The amount a tap of "Add Payment" adds: the typed amount (or the remaining one) capped at what remains; null adds nothing. */
export function addAmount(typed: string, remaining: number): number | null {
  const amount = typed.trim() === '' ? remaining : Number(typed);
  if (!Number.isFinite(amount) || amount <= 0) return null;
  return Math.min(amount, remaining);
}

export function multiPayProblem(orderId: number | null, lines: TenderLine[]): string | null {
  if (orderId === null) return 'Select a valid order before charging.';
  if (lines.length === 0) return 'Add at least one payment before charging.';
  if (paidSum(lines) <= 0) return 'Payment amounts must be greater than zero.';
  return null;
}
