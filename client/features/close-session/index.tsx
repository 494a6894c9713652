import { NotAvailable } from '../../shell/NotAvailable';

export function CloseSessionScreen() {
  return <NotAvailable title="Close Session" />;
}
