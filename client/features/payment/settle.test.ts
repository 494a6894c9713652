import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useTerminalContext } from '../../auth/terminalContext';
import { HOST_GLOBAL } from '../../bridge/host';
import { NO_HOST } from '../../bridge/outputs';
import { DEFAULT_PRINTER, DEFAULT_SETTINGS, type PrinterSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { useCashDrawer } from '../../sale/ledger';
import { reprintContent, toReceiptData } from '../../sale/receiptRecords';
import { useReceipts, type PrintedReceipt } from '../../sale/receipts';
import { chargeBody, finishSale, printSale, saleContent, type PaidSale } from './settle';

let notices: string[];
let calls: { command: string; args: Record<string, unknown> }[];
let failing: Set<string>;

const settings = (printer: Partial<PrinterSettings> = {}) => ({
  ...DEFAULT_SETTINGS,
  business: { name: 'Cafe', address: '1 Main St', phone: '' },
  receiptFooter: 'See you soon',
  printer: { ...DEFAULT_PRINTER, ...printer },
});
const network = { transport: 'network', networkHost: '127.0.0.1', networkPort: 0, drawerPin: 0, cashDrawerKick: true };
const commands = () => calls.map((c) => c.command);

beforeEach(() => {
  notices = [];
  calls = [];
  failing = new Set();
  for (const kind of ['success', 'error', 'warning', 'info'] as const) {
    vi.spyOn(toast, kind).mockImplementation((m: string) => {
      notices.push(`${kind}: ${m}`);
      return '';
    });
  }
  window[HOST_GLOBAL] = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      if (failing.has(command)) throw `${command} refused`;
      return `${command} ok`;
    },
    transformCallback: () => 1,
    unregisterCallback: () => undefined,
  };
  useTerminalContext.setState({ locationId: 3, terminalId: 4 });
  useCashDrawer.setState({ openingFloat: 50, movements: [], opened: true });
  useReceipts.setState({ receipts: [] });
});
afterEach(() => {
  delete window[HOST_GLOBAL];
  vi.restoreAllMocks();
});

// An order of 21.49 (19.90 and 8 % tax) paid 10 in cash (20 handed over) and 11.49 by card.
const split: PaidSale = {
  localRef: 'order-12-x',
  orderNumber: '7',
  serverOrderId: 12,
  items: [{ name: 'Burger', quantity: 2, unitPrice: 9.95, total: 19.9, modifiers: [] }],
  subtotal: 19.9,
  discount: 0,
  tax: 1.59,
  tip: 0,
  total: 21.49,
  tenders: [
    { method: 'cash', amount: 10 },
    { method: 'card', amount: 11.49 },
  ],
  cashTendered: 20,
};

describe('the end of every payment', () => {
  it('several tenders: the cash share counts in the drawer, the receipt keeps every tender, the paper shows tendered and change', async () => {
    await finishSale(split, settings(network));
    expect(useCashDrawer.getState().movements).toEqual([expect.objectContaining({ type: 'sale', amount: 10, reason: 'order-12-x' })]);
    expect(useCashDrawer.getState().expectedCash()).toBe(60);
    const [stored] = useReceipts.getState().receipts;
    expect(stored).toMatchObject({ orderNumber: '7', serverOrderId: 12, total: 21.49, payments: [{ method: 'cash', amount: 10 }, { method: 'card', amount: 11.49 }] });
    expect(commands()).toEqual(['print_receipt']);
    expect(calls[0]!.args.receipt).toMatchObject({
      business_name: 'Cafe', business_address: '1 Main St', business_phone: null, order_number: '7', tax_amount: 1.59, total: 21.49,
      payment_method: 'cash + card', amount_paid: 31.49, change_due: 10, footer_message: 'See you soon', open_drawer: true,
    });
  });

  it('a reprint is the original with the copy mark and no drawer', async () => {
    await finishSale(split, settings(network));
    const original = calls[0]!.args.receipt as Record<string, unknown>;
    const again = toReceiptData(reprintContent(useReceipts.getState().receipts[0]!, settings(network)));
    expect(again).toEqual({ ...original, open_drawer: false, copy: true });
  });

  it.each<[string, PaidSale['tenders'], number, Record<string, unknown>]>([
    ['one card tender', [{ method: 'card', amount: 24.6 }], 0, { payment_method: 'card', amount_paid: 24.6, tip: 3, terminal_id: 4 }],
    ['cash with change', [{ method: 'cash', amount: 24.6 }], 30, { payment_method: 'cash', amount_paid: 24.6, tip: 3, amount_tendered: 30, change: 5.4, terminal_id: 4 }],
    [
      'cash and card: every line goes, so the service counts the cash share',
      [{ method: 'cash', amount: 10 }, { method: 'card', amount: 14.6 }],
      10,
      { payment_method: 'card', amount_paid: 24.6, tip: 3, tenders: [{ method: 'cash', amount: 10 }, { method: 'card', amount: 14.6 }], amount_tendered: 10, change: 0, terminal_id: 4 },
    ],
  ])('charge body: %s', (_, tenders, cash, body) => expect(chargeBody(tenders, 3, cash, 'USD')).toEqual(body));
});

describe('printing and the drawer after a charge', () => {
  const printed: PrintedReceipt = saleContent({ ...split, tenders: [{ method: 'cash', amount: 21.49 }], cashTendered: 30 }, settings());

  it.each<[string, boolean, Partial<PrinterSettings>, boolean, string[], boolean]>([
    ['network printer, cash, kick on: the receipt opens the drawer', true, network, true, ['print_receipt'], true],
    ['network printer, no cash: no kick', false, network, true, ['print_receipt'], false],
    ['cash drawer feature off: no kick', true, network, false, ['print_receipt'], false],
    ['installed printer, cash: drawer command after the print', true, { transport: 'windows', name: 'Till', cashDrawerKick: true }, true, ['print_receipt', 'open_cash_drawer'], false],
    ['installed printer, kick off', true, { transport: 'windows', name: 'Till', cashDrawerKick: false }, true, ['print_receipt'], false],
  ])('%s', async (_, withCash, printer, drawerFeature, sent, openDrawer) => {
    const s = settings(printer);
    s.features = { ...s.features, cashDrawer: drawerFeature };
    await printSale(printed, withCash, s);
    expect(commands()).toEqual(sent);
    expect(calls[0]!.args.receipt).toMatchObject({ order_number: '7', total: 21.49, amount_paid: 30, change_due: 8.51, payment_method: 'cash', open_drawer: openDrawer });
    expect(notices).toEqual([]);
  });

  it('a failed print warns, then opens the drawer on its own with the default port and pin', async () => {
    failing.add('print_receipt');
    await printSale(printed, true, settings(network));
    expect(calls[1]).toEqual({ command: 'open_cash_drawer_network', args: { host: '127.0.0.1', port: 9100, pin: 2 } });
    expect(notices).toEqual(['warning: Receipt not printed: print_receipt refused']);
  });

  it.each<[string, Partial<PrinterSettings>, string]>([
    ['serial', { transport: 'serial', serialPort: ' /dev/ttyS0 ', serialBaudRate: 0, drawerPin: 5, cashDrawerKick: true }, 'open_cash_drawer_serial'],
    ['installed', { transport: 'windows', name: 'Till', cashDrawerKick: true }, 'open_cash_drawer'],
  ])('%s: print and drawer both failing give two warnings', async (_, printer, drawer) => {
    failing.add('print_receipt');
    failing.add(drawer);
    await printSale(printed, true, settings(printer));
    expect(commands()).toEqual(['print_receipt', drawer]);
    if (drawer === 'open_cash_drawer_serial') expect(calls[1]!.args).toEqual({ portName: '/dev/ttyS0', baudRate: 9600, pin: 5 });
    expect(notices).toEqual([`warning: Receipt not printed: print_receipt refused`, `warning: Cash drawer did not open: ${drawer} refused`]);
  });

  it('outside the host nothing is sent and the cashier is told the receipt did not print', async () => {
    delete window[HOST_GLOBAL];
    await printSale(printed, true, settings(network));
    expect(calls).toEqual([]);
    expect(notices).toEqual([`info: Receipt not printed: ${NO_HOST.printer}`]);
  });
});
