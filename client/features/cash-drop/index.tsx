import { NotAvailable } from '../../shell/NotAvailable';

export function CashDropScreen() {
  return <NotAvailable title="Cash Drop" />;
}
