import { NotAvailable } from '../../shell/NotAvailable';

export function MenuItemsScreen() {
  return <NotAvailable title="Menu" />;
}
