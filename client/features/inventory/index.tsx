import { NotAvailable } from '../../shell/NotAvailable';

export function InventoryScreen() {
  return <NotAvailable title="Inventory" />;
}
