import { NotAvailable } from '../../shell/NotAvailable';

export function RefundScreen() {
  return <NotAvailable title="Refund" />;
}
