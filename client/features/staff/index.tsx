import { NotAvailable } from '../../shell/NotAvailable';

export function StaffScreen() {
  return <NotAvailable title="Staff" />;
}
