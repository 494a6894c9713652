import { describe, expect, it } from 'vitest';
import { useSelfHostTestServer } from '../api/testServer';
import type { CashMovement } from './ledger';
import { fetchDaySummary, readDaySummary } from './daySummary';

const service = useSelfHostTestServer();
const mv = (type: CashMovement['type'], amount: number): CashMovement => ({ id: `mv_${type}${amount}`, type, amount, reason: '', at: '' });
const ledger = { openingFloat: 200, movements: [mv('sale', 35.5), mv('sale', 20), mv('refund', 5.5), mv('drop', 100), mv('paid_in', 10)] };

describe('day summary', () => {
  it('reads text figures under data, snake_case keys, and takes float and expected cash from the ledger', () => {
    const s = readDaySummary({ data: { gross_sales: '120.5', order_count: 3, tips: null, voids: '', date: ' 2026-12-15 ' } }, ledger);
    expect(s).toEqual({
      date: '2026-12-15', grossSales: 120.5, orderCount: 3, netSales: 0, taxCollected: 0, tips: 0, refunds: 0, voids: 0, averageTicket: 0, cashDrops: 0,
      openingFloat: 200, closingCash: 160,
    });
  });

  it('the service answer wins over the ledger and arrives camelCased', async () => {
    service().reply('/pos/day-summary', { body: { date: '2026-12-15', gross_sales: 90, opening_float: 150, closing_cash: 180.25, order_count: 2 } });
    const { summary, error } = await fetchDaySummary(ledger);
    expect(error).toBeNull();
    expect(summary).toMatchObject({ grossSales: 90, openingFloat: 150, closingCash: 180.25, orderCount: 2 });
    expect(service().seen[0]!.query).toEqual({});
  });

  it('falls back to the ledger and keeps the service message when it fails', async () => {
    service().reply('/pos/day-summary', { status: 500, body: { message: 'database is busy' } });
    const { summary, local, error } = await fetchDaySummary(ledger);
    expect(summary).toBeNull();
    expect(error).toBe('database is busy');
    expect(local).toMatchObject({ grossSales: 55.5, refunds: 5.5, netSales: 50, orderCount: 2, averageTicket: 27.75, cashDrops: 100, openingFloat: 200, closingCash: 160, tips: 0 });
  });
});
