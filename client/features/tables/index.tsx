import { NotAvailable } from '../../shell/NotAvailable';

export function TablesScreen() {
  return <NotAvailable title="Tables" />;
}
