import { NotAvailable } from '../../shell/NotAvailable';

export function ReceiptHistoryScreen() {
  return <NotAvailable title="Receipt History" />;
}

export function ReceiptScreen() {
  return <NotAvailable title="Receipt" frame="bare" />;
}
