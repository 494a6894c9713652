import { NotAvailable } from '../../shell/NotAvailable';

export function SettingsScreen() {
  return <NotAvailable title="Settings" />;
}
