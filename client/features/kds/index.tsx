import { NotAvailable } from '../../shell/NotAvailable';

export function KitchenDisplayScreen() {
  return <NotAvailable title="Kitchen Display" />;
}
