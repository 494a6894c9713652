import { NotAvailable } from '../../shell/NotAvailable';

export function GiftCardsScreen() {
  return <NotAvailable title="Gift Cards" />;
}
