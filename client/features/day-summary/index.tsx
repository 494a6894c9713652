import { NotAvailable } from '../../shell/NotAvailable';

export function DaySummaryScreen() {
  return <NotAvailable title="Day Summary" />;
}
