import { NotAvailable } from '../../shell/NotAvailable';

export function PaymentScreen() {
  return <NotAvailable title="Payment" frame="bare" />;
}

export function MultiPayScreen() {
  return <NotAvailable title="Payment" />;
}

export function SplitBillScreen() {
  return <NotAvailable title="Split Bill" />;
}
