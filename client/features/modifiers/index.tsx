import { NotAvailable } from '../../shell/NotAvailable';

export function ModifiersScreen() {
  return <NotAvailable title="Modifiers" />;
}
