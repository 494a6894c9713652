import { NotAvailable } from '../../shell/NotAvailable';

export function CustomerLookupScreen() {
  return <NotAvailable title="Customer Lookup" />;
}
