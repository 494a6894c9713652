import { afterEach, describe, expect, it, vi } from 'vitest';
import { checkHardware, listPrinters, listSerialPorts } from './devices';
import { HOST_GLOBAL } from './host';
import {
  openCashDrawer, openCashDrawerNetwork, openCashDrawerSerial, printReceipt, sendKdsTicketNetwork, sendKdsTicketSerial,
  sendKitchenTicket, NO_HOST, type OutputResult,
} from './outputs';
import type { KdsTicket, PrinterConfig, ReceiptData } from './records';

const ticket: KdsTicket = { order_number: 'A1', station: null, order_type: null, table_number: null, items: [], created_at: null };
const receipt: ReceiptData = {
  business_name: 'Cafe', business_address: null, business_phone: null, order_number: '1', order_type: null, cashier_name: null,
  table_number: null, items: [], subtotal: 0, tax_amount: 0, discount_amount: 0, tip_amount: 0, total: 0, payment_method: 'cash',
  amount_paid: 0, change_due: 0, footer_message: null, open_drawer: false, drawer_pin: null,
};
const kds = { transport: 'serial', serialPort: '/dev/ttyS0', serialBaudRate: 9600, networkHost: '', networkPort: 9000 };

function installHost(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
  const fn = vi.fn(invoke);
  window[HOST_GLOBAL] = { invoke: fn, transformCallback: () => 1, unregisterCallback: () => {} };
  return fn;
}

afterEach(() => {
  delete window[HOST_GLOBAL];
});

describe('outputs in a browser', () => {
  // A configured device still answers unavailable: there is no host to reach it, so nothing printed or opened.
  it.each<[string, () => Promise<OutputResult>, string]>([
    ['receipt', () => printReceipt({ transport: 'serial', target: '/dev/ttyS0', port: 9600 }, receipt), NO_HOST.printer],
    ['receipt, no printer set', () => printReceipt({ transport: 'windows', target: '', port: null }, receipt), NO_HOST.printer],
    ['drawer by name', () => openCashDrawer('EPSON'), NO_HOST.drawer],
    ['drawer serial', () => openCashDrawerSerial('/dev/ttyS0'), NO_HOST.drawer],
    ['drawer network', () => openCashDrawerNetwork('10.0.0.9'), NO_HOST.drawer],
    ['kds serial', () => sendKdsTicketSerial('/dev/ttyS0', 9600, ticket), NO_HOST.kitchen],
    ['kds network', () => sendKdsTicketNetwork('10.0.0.9', 9000, ticket), NO_HOST.kitchen],
    ['kitchen ticket', () => sendKitchenTicket(kds, ticket), NO_HOST.kitchen],
  ])('%s', async (_, call, message) => {
    expect(await call()).toEqual({ status: 'unavailable', message });
  });

  it('settings functions answer with empty lists and the browser health report', async () => {
    expect(await listPrinters()).toEqual([]);
    expect(await listSerialPorts()).toEqual([]);
    const report = await checkHardware({ printer_transport: 'network', kds_transport: 'none' });
    expect(Object.values(report).map((d) => [d.name, d.status, d.message])).toEqual([
      ['Browser POS', 'not_configured', 'Native hardware checks run only in the desktop app.'],
      ['Browser POS', 'not_configured', 'Native cash drawer checks run only in the desktop app.'],
      ['Browser POS', 'not_configured', 'Native KDS checks run only in the desktop app.'],
    ]);
  });
});

describe('outputs in the host', () => {
  it('calls the command with its camelCase arguments and reports the success text', async () => {
    const invoke = installHost(async () => 'Cash drawer opened on /dev/ttyS0');
    expect(await openCashDrawerSerial(' /dev/ttyS0 ')).toEqual({ status: 'opened', via: 'Cash drawer opened on /dev/ttyS0' });
    expect(invoke).toHaveBeenCalledWith('open_cash_drawer_serial', { portName: '/dev/ttyS0', baudRate: 9600, pin: 2 }, undefined);
    await openCashDrawerNetwork('10.0.0.9');
    expect(invoke).toHaveBeenLastCalledWith('open_cash_drawer_network', { host: '10.0.0.9', port: 9100, pin: 2 }, undefined);
    const config: PrinterConfig = { transport: 'network', target: '10.0.0.9', port: 9100 };
    expect(await printReceipt(config, receipt)).toEqual({ status: 'printed', message: 'Cash drawer opened on /dev/ttyS0' });
    expect(invoke).toHaveBeenLastCalledWith('print_receipt', { config, receipt }, undefined);
    expect(await sendKitchenTicket({ ...kds, transport: 'network', networkHost: '10.0.0.7' }, ticket)).toEqual({ status: 'sent', via: 'Cash drawer opened on /dev/ttyS0' });
    expect(invoke).toHaveBeenLastCalledWith('send_kds_ticket_network', { host: '10.0.0.7', port: 9000, ticket }, undefined);
  });

  it.each([
    ['utf8', {}],
    ['pc866', { charset: 'pc866' }],
  ])('a kitchen device set to %s sends that code page only when it is not the default', async (charset, extra) => {
    const invoke = installHost(async () => 'sent');
    await sendKitchenTicket({ ...kds, charset }, ticket);
    expect(invoke).toHaveBeenLastCalledWith('send_kds_ticket_serial', { portName: '/dev/ttyS0', baudRate: 9600, ticket, ...extra }, undefined);
  });

  it.each<[string, () => Promise<OutputResult>]>([
    ['blank serial port', () => openCashDrawerSerial('   ')],
    ['empty printer name', () => openCashDrawer('')],
    ['blank drawer host', () => openCashDrawerNetwork(' ')],
    ['blank receipt target', () => printReceipt({ transport: 'windows', target: ' ', port: null }, receipt)],
    ['kitchen transport none', () => sendKitchenTicket({ ...kds, transport: 'none' }, ticket)],
    ['kitchen network without host', () => sendKitchenTicket({ ...kds, transport: 'network' }, ticket)],
  ])('skips without calling the host: %s', async (_, call) => {
    const invoke = installHost(async () => 'x');
    expect(await call()).toEqual({ status: 'skipped' });
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each<[string, unknown, string]>([
    ['a command error string', 'Cannot open /dev/ttyS0: busy', 'Cannot open /dev/ttyS0: busy'],
    ['an error object', new Error('Printer offline'), 'Printer offline'],
    ['a plain object with message', { message: 'Denied' }, 'Denied'],
    ['a number', 42, '42'],
  ])('turns %s into failed, never a throw', async (_, rejection, error) => {
    installHost(async () => Promise.reject(rejection));
    expect(await sendKdsTicketSerial('/dev/ttyS0', 9600, ticket)).toEqual({ status: 'failed', error });
  });

  it('maps device listings to client field names and lets rejections through', async () => {
    installHost(async (cmd) => {
      if (cmd === 'list_printers') return [{ name: 'TM', is_default: true, connection_type: 'usb' }];
      if (cmd === 'list_serial_ports') return [{ port_name: '/dev/ttyUSB0', manufacturer: 'FTDI', product: null, vid: 1027, pid: 24577, thermal_brand: 'epson' }];
      if (cmd === 'check_hardware') return { printer: { name: 'p', status: 'ok', message: 'm', device_type: 'thermal_escpos_confirmed' } };
      throw 'nope';
    });
    expect(await listPrinters()).toEqual([{ name: 'TM', isDefault: true, connectionType: 'usb' }]);
    expect(await listSerialPorts()).toEqual([{ portName: '/dev/ttyUSB0', manufacturer: 'FTDI', product: null, vid: 1027, pid: 24577 }]);
    expect((await checkHardware({ printer_transport: 'network', kds_transport: 'none' })).printer).toEqual({ name: 'p', status: 'ok', message: 'm', deviceType: 'thermal_escpos_confirmed' });
    installHost(async () => Promise.reject('lpstat failed'));
    await expect(listPrinters()).rejects.toBe('lpstat failed');
  });
});
