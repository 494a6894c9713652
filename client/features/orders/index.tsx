import { NotAvailable } from '../../shell/NotAvailable';

export function OrdersScreen() {
  return <NotAvailable title="Orders" />;
}

export function HeldOrdersScreen() {
  return <NotAvailable title="Held Orders" />;
}
