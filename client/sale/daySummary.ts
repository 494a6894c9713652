// The business day's figures: the service's, or the ledger's when the service cannot say.
import { useCallback, useEffect, useState } from 'react';
import { api } from '../api/catalogue';
import { unwrap } from '../api/http';
import { expectedCash, type CashMovement } from './ledger';

export interface DaySummary {
  date: string;
  grossSales: number;
  netSales: number;
  taxCollected: number;
  tips: number;
  refunds: number;
  voids: number;
  orderCount: number;
  averageTicket: number;
  cashDrops: number;
  openingFloat: number;
  closingCash: number;
}

export interface Ledger {
  openingFloat: number;
  movements: CashMovement[];
}

const FIGURES: [Exclude<keyof DaySummary, 'date'>, string][] = [
  ['grossSales', 'gross_sales'],
  ['netSales', 'net_sales'],
  ['taxCollected', 'tax_collected'],
  ['tips', 'tips'],
  ['refunds', 'refunds'],
  ['voids', 'voids'],
  ['orderCount', 'order_count'],
  ['averageTicket', 'average_ticket'],
  ['cashDrops', 'cash_drops'],
  ['openingFloat', 'opening_float'],
  ['closingCash', 'closing_cash'],
];

const today = () => new Date().toISOString().slice(0, 10);

function figure(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value.trim());
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);

export function readDaySummary(answer: unknown, ledger: Ledger, requested?: string): DaySummary {
  const body: Rec = isRecord(answer) ? (isRecord(answer.data) ? answer.data : answer) : {};
  const defaults: DaySummary = {
    date: requested ?? today(),
    grossSales: 0, netSales: 0, taxCollected: 0, tips: 0, refunds: 0, voids: 0, orderCount: 0, averageTicket: 0, cashDrops: 0,
    openingFloat: ledger.openingFloat,
    closingCash: expectedCash(ledger.openingFloat, ledger.movements),
  };
  const out = { ...defaults };
  for (const [camel, snake] of FIGURES) {
    // Keys arrive camelCased from the client, but a plain record may still carry snake_case.
    const value = figure(body[camel]) ?? figure(body[snake]);
    if (value !== null) out[camel] = value;
  }
  const date = typeof body.date === 'string' ? body.date.trim() : '';
  if (date) out.date = date;
  return out;
}

export function localSummary(ledger: Ledger, requested?: string): DaySummary {
  const sum = (type: CashMovement['type']) => ledger.movements.filter((m) => m.type === type).reduce((s, m) => s + m.amount, 0);
  const gross = sum('sale');
  const refunds = sum('refund');
  const count = ledger.movements.filter((m) => m.type === 'sale').length;
  return {
    date: requested ?? today(),
    grossSales: gross,
    netSales: gross - refunds,
    taxCollected: 0,
    tips: 0,
    refunds,
    voids: 0,
    orderCount: count,
    averageTicket: count > 0 ? gross / count : 0,
    cashDrops: sum('drop'),
    openingFloat: ledger.openingFloat,
    closingCash: expectedCash(ledger.openingFloat, ledger.movements),
  };
}

export interface LoadedSummary {
  loading: boolean;
  summary: DaySummary | null;
  /** The local figures, kept when the service failed. */
  local: DaySummary | null;
  error: string | null;
  reload(): void;
}

export async function fetchDaySummary(ledger: Ledger): Promise<{ summary: DaySummary | null; local: DaySummary | null; error: string | null }> {
  try {
    return { summary: readDaySummary(await unwrap(api.getDaySummary()), ledger), local: null, error: null };
  } catch (err) {
    const message = err instanceof Error && err.message ? err.message : 'Failed to load day summary';
    return { summary: null, local: localSummary(ledger), error: message };
  }
}

export function useDaySummary(ledger: () => Ledger): LoadedSummary {
  const [state, setState] = useState<Omit<LoadedSummary, 'reload'>>({ loading: true, summary: null, local: null, error: null });
  const [tick, setTick] = useState(0);
  const reload = useCallback(() => setTick((t) => t + 1), []);
  useEffect(() => {
    let live = true;
    setState((s) => ({ ...s, loading: true }));
    void fetchDaySummary(ledger()).then((r) => live && setState({ loading: false, ...r }));
    return () => {
      live = false;
    };
    // The ledger is read when loading starts; a reload reads it again.
  }, [tick]);
  return { ...state, reload };
}
