import { useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../../api/catalogue';
import { readId } from '../../api/envelopes';
import { serviceCode } from '../../api/errors';
import { unwrap } from '../../api/http';
import { EmptyState } from '../../layout/components/EmptyState';
import { PulseBar } from '../../layout/components/Loading';
import { SearchBox } from '../../layout/components/SearchBox';
import { formatDateTime } from '../../layout/format';
import { formatMoney } from '../../money/money';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { filterReceipts, mergeReceipts, readServerReceipts, serviceReceiptId } from './history';
import { ReceiptPreview } from './ReceiptPreview';
import { receiptNumber, useReceipts, type ReceiptRecord } from '../../sale/receipts';
import './receipts.css';

function useServerReceipts(): { loading: boolean; receipts: ReceiptRecord[] } {
  const [state, setState] = useState<{ loading: boolean; receipts: ReceiptRecord[] }>({ loading: true, receipts: [] });
  useEffect(() => {
    let stale = false;
    unwrap(api.getReceipts())
      .then(readServerReceipts)
      // The service's part is left out when it cannot be had; the local receipts still show.
      .catch(() => [])
      .then((receipts) => !stale && setState({ loading: false, receipts }));
    return () => {
      stale = true;
    };
  }, []);
  return state;
}

const EMAIL_NOT_SET_UP = 'E-mail is not set up on this server.';

/** The service's id of the receipt; a sale of this till gets its copy there when first e-mailed. */
async function serviceIdOf(receipt: ReceiptRecord): Promise<number | null> {
  const known = serviceReceiptId(receipt);
  if (known !== null || receipt.serverOrderId === undefined) return known;
  return readId(await unwrap(api.createReceipt(receipt.serverOrderId, `receipt-${receipt.id}`)), 'receipt');
}

/** Null when the receipt went out, else what to tell the cashier. */
async function emailReceipt(receipt: ReceiptRecord, address: string): Promise<string | null> {
  try {
    const id = await serviceIdOf(receipt);
    if (id === null) return 'Failed to email receipt';
    await unwrap(api.emailReceipt(id, address));
    return null;
  } catch (err) {
    return serviceCode(err) === 'MAIL_NOT_CONFIGURED' ? EMAIL_NOT_SET_UP : 'Failed to email receipt';
  }
}

export function ReceiptHistoryScreen() {
  const local = useReceipts((s) => s.receipts);
  const currency = useSettings((s) => s.currency);
  const server = useServerReceipts();
  const [text, setText] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [address, setAddress] = useState('');
  const [sending, setSending] = useState(false);
  const preview = useRef<HTMLDivElement>(null);

  const all = useMemo(() => mergeReceipts(local, server.receipts), [local, server.receipts]);
  const shown = useMemo(() => filterReceipts(all, text), [all, text]);
  const selected = all.find((r) => r.id === selectedId);

  const send = async (receipt: ReceiptRecord) => {
    setSending(true);
    const failure = await emailReceipt(receipt, address);
    if (failure === null) {
      useReceipts.getState().markEmailed(receipt.id);
      toast.success('Emailed receipt');
    } else {
      toast.error(failure);
    }
    setAddress('');
    setSending(false);
  };

  return (
    <ScreenFrame title="Receipt History">
      <div className="receipt-history">
        <section className="receipt-list-pane">
          <SearchBox value={text} onChange={setText} placeholder="Search receipts..." />
          {server.loading ? (
            <div className="receipt-loading" aria-busy="true">
              {Array.from({ length: 8 }, (_, i) => (
                <PulseBar key={i} />
              ))}
            </div>
          ) : shown.length === 0 ? (
            <EmptyState title="No receipts" />
          ) : (
            <ul className="receipt-list">
              {shown.map((r) => (
                <li key={r.id}>
                  <button type="button" className={`receipt-entry${r.id === selectedId ? ' selected' : ''}`} aria-pressed={r.id === selectedId} onClick={() => setSelectedId(r.id)}>
                    <span className="receipt-entry-head">
                      <strong>Order #{receiptNumber(r)}</strong>
                      <span>{formatMoney(r.total, currency)}</span>
                    </span>
                    <span className="muted">{formatDateTime(r.printedAt)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
        <section className="receipt-detail-pane" aria-label="Selected receipt">
          {!selected ? (
            <EmptyState title="Select a receipt" />
          ) : (
            <div className="receipt-detail" ref={preview}>
              <ReceiptPreview receipt={selected} />
              <button
                type="button"
                className="button"
                onClick={() => {
                  preview.current?.scrollIntoView?.({ block: 'nearest' });
                  window.print();
                }}
              >
                Print Receipt
              </button>
              <form
                className="receipt-email"
                onSubmit={(e) => {
                  e.preventDefault();
                  if (address && !sending) void send(selected);
                }}
              >
                <input type="email" aria-label="E-mail address" placeholder="customer@example.com" value={address} onChange={(e) => setAddress(e.target.value)} />
                <button type="submit" className="button primary" disabled={address === '' || sending}>
                  Email
                </button>
              </form>
            </div>
          )}
        </section>
      </div>
    </ScreenFrame>
  );
}
