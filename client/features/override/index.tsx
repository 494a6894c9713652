import { NotAvailable } from '../../shell/NotAvailable';

export function ManagerOverrideScreen() {
  return <NotAvailable title="Manager Override" />;
}
