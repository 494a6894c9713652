import { useNavigate } from 'react-router';
import { EmptyState } from '../../layout/components/EmptyState';
import { PulseBar } from '../../layout/components/Loading';
import { formatMoney } from '../../money/money';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useSettings } from '../../config/settings';
import { useCashDrawer } from '../../sale/ledger';
import { useDaySummary, type DaySummary } from '../../sale/daySummary';
import './summary.css';

type Card = [label: string, key: Exclude<keyof DaySummary, 'date'>, tone?: 'green' | 'red', plain?: boolean];

const CARDS: Card[] = [
  ['Gross sales', 'grossSales', 'green'],
  ['Net sales', 'netSales'],
  ['Tax', 'taxCollected'],
  ['Tips', 'tips', 'green'],
  ['Refunds', 'refunds', 'red'],
  ['Voids', 'voids', 'red'],
  ['Orders', 'orderCount', undefined, true],
  ['Avg ticket', 'averageTicket'],
  ['Opening float', 'openingFloat'],
  ['Cash drops', 'cashDrops'],
  ['Expected cash', 'closingCash'],
];

export function DaySummaryScreen() {
  const currency = useSettings((s) => s.currency);
  const { loading, summary, error } = useDaySummary(() => useCashDrawer.getState());
  const cashDrawer = useSettings((s) => s.features.cashDrawer);
  const navigate = useNavigate();
  // The end of the day is also where the register is closed.
  const actions = (
    <>
      {cashDrawer ? (
        <button type="button" className="button" onClick={() => navigate('/cash-drop')}>
          Register
        </button>
      ) : null}
      <button type="button" className="button" onClick={() => navigate('/close-session')}>
        Close Session
      </button>
    </>
  );
  return (
    <ScreenFrame title="Day Summary" subtitle={summary?.date} actions={actions}>
      {loading ? (
        <div className="summary-skeleton" aria-busy="true">
          {Array.from({ length: 8 }, (_, i) => (
            <PulseBar key={i} />
          ))}
        </div>
      ) : error ? (
        <EmptyState title="Unable to load" message={error} />
      ) : !summary ? (
        <EmptyState title="No data" />
      ) : (
        <div className="summary-grid">
          {CARDS.map(([label, key, tone, plain]) => (
            <div key={key} className={`summary-card${tone ? ` ${tone}` : ''}`}>
              <span className="muted">{label}</span>
              <strong aria-label={label}>{plain ? String(summary[key]) : formatMoney(summary[key], currency)}</strong>
            </div>
          ))}
        </div>
      )}
    </ScreenFrame>
  );
}
