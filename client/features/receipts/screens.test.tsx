import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSelfHostTestServer } from '../../api/testServer';
import { HOST_GLOBAL } from '../../bridge/host';
import { NO_HOST } from '../../bridge/outputs';
import { DEFAULT_SETTINGS, useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { ReceiptHistoryScreen } from './ReceiptHistoryScreen';
import { ReceiptScreen } from './ReceiptScreen';
import { useReceipts } from '../../sale/receipts';

const SLOW = { timeout: 10000 };
const service = useSelfHostTestServer();

beforeEach(() => {
  useSettings.setState({ ...DEFAULT_SETTINGS, business: { name: 'Cafe Uno', address: '', phone: '' } });
  useReceipts.setState({ receipts: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window[HOST_GLOBAL];
});

function Where() {
  const { pathname } = useLocation();
  return <p data-testid="where">{pathname}</p>;
}

const show = (path: string) =>
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/receipt" element={<ReceiptScreen />} />
        <Route path="/receipts" element={<ReceiptHistoryScreen />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );

const sale = { id: 'receipt-local-1', orderId: 'local-1', total: 7, printedAt: '2026-12-15T09:00:00Z', items: [{ name: 'Tea', qty: 2, price: 1.5 }, { name: 'Cake', qty: 1, price: 4 }] };
// What a cash sale keeps: the paper as printed, 7.56 with tax, 10 handed over.
const cashSale = {
  ...sale,
  total: 7.56,
  payments: [{ id: 'payment-local-1-1', method: 'cash' as const, amount: 7.56, createdAt: 't' }],
  printed: {
    businessName: 'Cafe Uno', orderNumber: 'local-1', items: [{ name: 'Tea', quantity: 2, unitPrice: 1.5, total: 3, modifiers: [] }, { name: 'Cake', quantity: 1, unitPrice: 4, total: 4, modifiers: [] }],
    subtotal: 7, taxAmount: 0.56, discountAmount: 0, tipAmount: 0, total: 7.56, paymentMethod: 'cash', amountPaid: 10, changeDue: 2.44, footerMessage: 'Come again',
  },
};

describe('receipt screen', () => {
  it('without a receipt goes home', () => {
    show('/receipt');
    expect(screen.getByTestId('where').textContent).toBe('/');
  });

  it('shows the newest sale with tax, tendered and change, and reprints it as a copy, never opening the drawer', async () => {
    useReceipts.getState().add(cashSale);
    const success = vi.spyOn(toast, 'success').mockImplementation(() => '');
    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    const invoke = vi.fn(async () => 'Receipt sent to serial /dev/ttyS0');
    window[HOST_GLOBAL] = { invoke, transformCallback: () => 1, unregisterCallback: () => {} };
    useSettings.getState().setPrinter({ transport: 'serial', serialPort: '/dev/ttyS0' });
    show('/receipt');
    expect(screen.getByRole('heading', { name: 'Order Placed' })).toBeTruthy();
    expect(screen.getByText(/^Order #local-1 · \d\d:\d\d [AP]M$/)).toBeTruthy();
    const paper = screen.getByRole('article', { name: 'Receipt preview' });
    expect(within(paper).getByText('Cafe Uno')).toBeTruthy();
    expect(within(paper).getByText('2× Tea')).toBeTruthy();
    expect([...paper.querySelectorAll('.receipt-row:not(li)')].map((r) => r.textContent)).toEqual([
      'Subtotal$7.00', 'Tax$0.56', 'Total$7.56', 'Cash$7.56', 'Tendered$10.00', 'Change$2.44',
    ]);
    expect(within(paper).getByText('Come again')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Print' }));
    await vi.waitFor(() => expect(success).toHaveBeenCalledWith('Receipt printed'), SLOW);
    const [command, args] = invoke.mock.calls[0] as unknown as [string, { config: unknown; receipt: Record<string, unknown> }];
    expect(command).toBe('print_receipt');
    expect(args.config).toEqual({ transport: 'serial', target: '/dev/ttyS0', port: 9600 });
    expect(args.receipt).toMatchObject({
      business_name: 'Cafe Uno', order_number: 'local-1', tax_amount: 0.56, total: 7.56, payment_method: 'cash', amount_paid: 10, change_due: 2.44,
      footer_message: 'Come again', open_drawer: false, drawer_pin: 2, copy: true,
    });

    invoke.mockRejectedValueOnce('Cannot open /dev/ttyS0: busy');
    fireEvent.click(screen.getByRole('button', { name: 'Print' }));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Print failed: Cannot open /dev/ttyS0: busy'), SLOW);

    // The same till in a plain browser: no host, so no print and no success.
    delete window[HOST_GLOBAL];
    const warning = vi.spyOn(toast, 'warning').mockImplementation(() => '');
    fireEvent.click(screen.getByRole('button', { name: 'Print' }));
    await vi.waitFor(() => expect(warning).toHaveBeenCalledWith(`Receipt not printed: ${NO_HOST.printer}`), SLOW);
    expect(success).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'New Order' }));
    expect(screen.getByTestId('where').textContent).toBe('/');
  });
});

describe('receipt history', { timeout: 20000 }, () => {
  it('lists local receipts before the service ones, filters, and e-mails a service receipt', async () => {
    useReceipts.getState().add(sale);
    useReceipts.getState().add({ id: '17', orderId: 'local-0', printedAt: 't', total: 3 });
    service().reply('/pos/receipts', { body: { receipts: [{ id: 17, order_id: 99 }, { id: 18, order_number: 'A-18', customer_name: 'Ana', total: 12, payment_method: 'card' }] } });
    const success = vi.spyOn(toast, 'success').mockImplementation(() => '');
    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    show('/receipts');
    await screen.findByText('Order #A-18', {}, SLOW);
    expect(screen.getAllByRole('button', { name: /^Order #/ }).map((b) => within(b).getByText(/^Order #/).textContent)).toEqual(['Order #local-0', 'Order #local-1', 'Order #A-18']);
    expect(screen.getByText('Select a receipt')).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText('Search receipts...'), { target: { value: 'ana' } });
    expect(screen.getAllByRole('button', { name: /^Order #/ })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: /Order #A-18/ }));
    const detail = screen.getByRole('region', { name: 'Selected receipt' });
    expect(within(detail).getByText('Receipt')).toBeTruthy();
    expect(within(detail).getByText('Card')).toBeTruthy();
    const email = within(detail).getByRole('button', { name: 'Email' }) as HTMLButtonElement;
    expect(email.disabled).toBe(true);
    fireEvent.change(within(detail).getByLabelText('E-mail address'), { target: { value: 'ana@example.com' } });
    fireEvent.click(email);
    await vi.waitFor(() => expect(success).toHaveBeenCalledWith('Emailed receipt'), SLOW);
    expect(service().seen.find((r) => r.path === '/pos/receipts/18/email')?.body).toEqual({ email: 'ana@example.com' });
    expect((within(detail).getByLabelText('E-mail address') as HTMLInputElement).value).toBe('');

    fireEvent.change(screen.getByPlaceholderText('Search receipts...'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: /Order #local-1/ }));
    fireEvent.change(within(detail).getByLabelText('E-mail address'), { target: { value: 'x@example.com' } });
    fireEvent.click(within(detail).getByRole('button', { name: 'Email' }));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to email receipt'), SLOW);
    expect(service().seen.filter((r) => r.path.endsWith('/email'))).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: /Order #local-0/ }));
    fireEvent.change(within(detail).getByLabelText('E-mail address'), { target: { value: 'y@example.com' } });
    fireEvent.click(within(detail).getByRole('button', { name: 'Email' }));
    await vi.waitFor(() => expect(success).toHaveBeenCalledTimes(2), SLOW);
    expect(useReceipts.getState().receipts.find((r) => r.id === '17')?.emailed).toBe(true);
  });

  it('a failed load lists only the local receipts; nothing at all says so', async () => {
    service().reply('/pos/receipts', { status: 500, body: {} });
    show('/receipts');
    await screen.findByText('No receipts', {}, SLOW);
    cleanup();
    useReceipts.getState().add(sale);
    show('/receipts');
    await screen.findByText('Order #local-1', {}, SLOW);
  });
});

describe('receipt e-mail of a sale made at this till', { timeout: 20000 }, () => {
  it('keeps the receipt on the service once, under a key of the sale, then e-mails that copy', async () => {
    useReceipts.getState().add({ ...sale, id: 'receipt-local-5', orderId: 'local-5', serverOrderId: 5, orderNumber: '12' });
    // The list (GET) finds the service's copy of order 5, which the till's own record stands for; the create (POST) answers its id.
    service().reply('/pos/receipts', { body: { id: 31, receipts: [{ id: 31, order_id: 5, order_number: 12, total: 7 }] } });
    const success = vi.spyOn(toast, 'success').mockImplementation(() => '');
    show('/receipts');
    fireEvent.click(await screen.findByRole('button', { name: /Order #12/ }, SLOW));
    expect(screen.getAllByRole('button', { name: /^Order #/ })).toHaveLength(1);
    const detail = screen.getByRole('region', { name: 'Selected receipt' });
    fireEvent.change(within(detail).getByLabelText('E-mail address'), { target: { value: 'ana@example.com' } });
    fireEvent.click(within(detail).getByRole('button', { name: 'Email' }));
    await vi.waitFor(() => expect(success).toHaveBeenCalledWith('Emailed receipt'), SLOW);
    const made = service().seen.filter((r) => r.method === 'POST' && r.path === '/pos/receipts');
    expect(made.map((r) => [r.body, r.headers['idempotency-key']])).toEqual([[{ order_id: 5 }, 'receipt-receipt-local-5']]);
    expect(service().seen.find((r) => r.path === '/pos/receipts/31/email')?.body).toEqual({ email: 'ana@example.com' });
  });
});

describe('receipt e-mail on a service without a mail relay', { timeout: 20000 }, () => {
  it('says that e-mail is not set up there, not that sending failed', async () => {
    useReceipts.getState().add({ id: '17', orderId: 'local-0', printedAt: 't', total: 3 });
    service().reply('/pos/receipts', { body: { receipts: [] } });
    service().reply('/pos/receipts/17/email', { status: 503, body: { message: 'E-mail is not set up on this server.', code: 'MAIL_NOT_CONFIGURED' } });
    const error = vi.spyOn(toast, 'error').mockImplementation(() => '');
    show('/receipts');
    fireEvent.click(await screen.findByRole('button', { name: /Order #local-0/ }, SLOW));
    const detail = screen.getByRole('region', { name: 'Selected receipt' });
    fireEvent.change(within(detail).getByLabelText('E-mail address'), { target: { value: 'ana@example.com' } });
    fireEvent.click(within(detail).getByRole('button', { name: 'Email' }));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('E-mail is not set up on this server.'), SLOW);
  });
});
