import { NotAvailable } from '../../shell/NotAvailable';

export function ProductQuickEditScreen() {
  return <NotAvailable title="Quick Product Edit" />;
}
