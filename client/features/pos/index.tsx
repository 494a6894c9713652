import { NotAvailable } from '../../shell/NotAvailable';

export function SaleScreen() {
  return <NotAvailable title="Terminal" frame="bare" />;
}
