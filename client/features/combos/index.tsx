import { NotAvailable } from '../../shell/NotAvailable';

export function CombosScreen() {
  return <NotAvailable title="Combos" />;
}
