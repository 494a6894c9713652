import { NotAvailable } from '../../shell/NotAvailable';

export function DiscountScreen() {
  return <NotAvailable title="Discount" />;
}
