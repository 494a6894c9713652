import { CheckCircle2 } from 'lucide-react';
import { useState } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router';
import { useSettings } from '../../config/settings';
import { QuickAccessSidebar } from '../../layout/Sidebar';
import { ReceiptPreview } from './ReceiptPreview';
import { reprint } from './reprint';
import { receiptNumber, useReceipts } from '../../sale/receipts';
import './receipts.css';

export function ReceiptScreen() {
  const receipt = useReceipts((s) => s.receipts[0]);
  const businessName = useSettings((s) => s.business.name);
  const navigate = useNavigate();
  // A ticket of a split bill comes back to the split's other tickets.
  const back = (useLocation().state as { back?: unknown } | null)?.back;
  const nextTicket = typeof back === 'string' && back.startsWith('/split-bill/') ? back : null;
  const [printing, setPrinting] = useState(false);
  const [time] = useState(() => new Date().toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit' }));
  if (!receipt) return <Navigate to="/" replace />;

  return (
    <div className="bare-screen">
      <QuickAccessSidebar />
      <div className="receipt-screen">
        <div className="receipt-done">
          <CheckCircle2 size={48} className="done-mark" aria-hidden="true" />
          <h1>Order Placed</h1>
          <p className="muted">{`Order #${receiptNumber(receipt)} · ${time}`}</p>
        </div>
        <ReceiptPreview receipt={receipt} businessName={businessName} />
        <div className="receipt-buttons">
          <button
            type="button"
            className="button"
            disabled={printing}
            onClick={async () => {
              setPrinting(true);
              try {
                await reprint(receipt);
              } finally {
                setPrinting(false);
              }
            }}
          >
            {printing ? '...' : 'Print'}
          </button>
          {nextTicket ? (
            <button type="button" className="button primary" onClick={() => navigate(nextTicket)}>
              Other tickets
            </button>
          ) : (
            <button type="button" className="button primary" onClick={() => navigate('/')}>
              New Order
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
