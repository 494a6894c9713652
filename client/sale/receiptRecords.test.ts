import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS } from '../config/settings';
import { sanitiseReceipt } from './receipts';
import { printerTarget, reprintContent, toPrinterConfig, toReceiptData, type PrinterTarget, type ReceiptContent } from './receiptRecords';

const content: ReceiptContent = {
  businessName: 'Cafe', orderNumber: 'local-1', items: [{ name: 'Tea', quantity: 2, unitPrice: 1.5, total: 3, modifiers: ['Oat milk'] }],
  subtotal: 3, taxAmount: 0.24, discountAmount: 0, tipAmount: 0, total: 3.24, paymentMethod: 'cash', amountPaid: 5, changeDue: 1.76,
};

describe('receipt content for the printer', () => {
  it('fills every field, absent ones as null, the drawer shut on pin 2', () => {
    expect(toReceiptData(content)).toEqual({
      business_name: 'Cafe', business_address: null, business_phone: null, order_number: 'local-1', order_type: null,
      cashier_name: null, table_number: null,
      items: [{ name: 'Tea', quantity: 2, unit_price: 1.5, total: 3, modifiers: ['Oat milk'], notes: null }],
      subtotal: 3, tax_amount: 0.24, discount_amount: 0, tip_amount: 0, total: 3.24, payment_method: 'cash', amount_paid: 5,
      change_due: 1.76, footer_message: null, open_drawer: false, drawer_pin: 2,
    });
    expect(toReceiptData({ ...content, openDrawer: true, drawerPin: 5, tableNumber: '4' })).toMatchObject({ open_drawer: true, drawer_pin: 5, table_number: '4' });
  });

  it.each<[PrinterTarget, unknown]>([
    [{ transport: 'serial', portName: '/dev/ttyUSB0' }, { transport: 'serial', target: '/dev/ttyUSB0', port: 9600 }],
    [{ transport: 'serial', portName: '/dev/ttyUSB0', baudRate: 19200 }, { transport: 'serial', target: '/dev/ttyUSB0', port: 19200 }],
    [{ transport: 'network', host: '10.0.0.9' }, { transport: 'network', target: '10.0.0.9', port: 9100 }],
    [{ transport: 'network', host: '10.0.0.9', port: 9101 }, { transport: 'network', target: '10.0.0.9', port: 9101 }],
    [{ transport: 'windows', printerName: 'TM-T88' }, { transport: 'windows', target: 'TM-T88', port: null }],
  ])('%j gives %j', (target, config) => expect(toPrinterConfig(target)).toEqual(config));

  it.each([
    ['serial', { transport: 'serial', portName: '/dev/ttyS0', baudRate: 9600 }],
    ['network', { transport: 'network', host: '10.0.0.5', port: 9100 }],
    ['usb', { transport: 'windows', printerName: 'Default' }],
  ])('printer settings with transport %s', (transport, target) => {
    expect(printerTarget({ ...DEFAULT_SETTINGS.printer, transport, serialPort: '/dev/ttyS0', networkHost: '10.0.0.5' })).toEqual(target);
  });
});

describe('reprint', () => {
  const settings = { ...DEFAULT_SETTINGS, business: { name: 'Cafe', address: ' ', phone: '555' }, printer: { ...DEFAULT_SETTINGS.printer, drawerPin: 5 } };

  it('prints the stored lines and total, never opens the drawer', () => {
    const receipt = sanitiseReceipt({
      id: 'r', orderId: 'local-1', total: 7, printedAt: 't', items: [{ name: 'Tea', qty: 2, price: 1.5 }, { name: 'Cake', qty: 1, price: 4 }],
      payments: [{ id: 'p1', method: 'card', amount: 5, createdAt: 't' }, { id: 'p2', method: 'cash', amount: 2, createdAt: 't' }],
    })!;
    expect(reprintContent(receipt, settings)).toEqual({
      businessName: 'Cafe', businessAddress: undefined, businessPhone: '555', orderNumber: 'local-1',
      items: [
        { name: 'Tea', quantity: 2, unitPrice: 1.5, total: 3, modifiers: [] },
        { name: 'Cake', quantity: 1, unitPrice: 4, total: 4, modifiers: [] },
      ],
      subtotal: 7, taxAmount: 0, discountAmount: 0, tipAmount: 0, total: 7, paymentMethod: 'card', amountPaid: 7, changeDue: 0,
      footerMessage: 'Thank you for your purchase!', openDrawer: false, drawerPin: 5, copy: true,
    });
  });

  it('without payments says cash, paid 0', () => {
    const receipt = sanitiseReceipt({ id: 'r', orderId: 'local-1', total: 7, printedAt: 't' })!;
    expect(reprintContent(receipt, settings)).toMatchObject({ paymentMethod: 'cash', amountPaid: 0 });
  });
});
