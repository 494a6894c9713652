import { formatDateTime, formatMoney } from '../../layout/format';
import { useSettings } from '../../layout/settings';
import type { ReceiptRecord } from './store';

const METHOD_LABELS: Record<string, string> = { cash: 'Cash', card: 'Card', gift_card: 'Gift card', other: 'Other' };

/** A paper-like picture of a receipt. */
export function ReceiptPreview({ receipt, businessName }: { receipt: ReceiptRecord; businessName?: string }) {
  const footer = useSettings((s) => s.receiptFooter);
  const currency = useSettings((s) => s.currency);
  const money = (n: number) => formatMoney(n, currency);
  return (
    <article className="receipt-paper" aria-label="Receipt preview">
      <header className="receipt-head">
        <strong>{businessName || 'Receipt'}</strong>
        <span>{formatDateTime(receipt.printedAt)}</span>
        <span>Order #{receipt.orderId}</span>
      </header>
      <hr />
      <ul className="receipt-items">
        {receipt.items.map((item, i) => (
          <li key={i} className="receipt-row">
            <span>{`${item.qty}× ${item.name}`}</span>
            <span>{money(item.price * item.qty)}</span>
          </li>
        ))}
      </ul>
      <hr />
      <div className="receipt-row receipt-total">
        <span>Total</span>
        <span>{money(receipt.total)}</span>
      </div>
      {receipt.payments.map((p, i) => (
        <div key={p.id || i} className="receipt-row receipt-payment">
          <span>{METHOD_LABELS[p.method] ?? p.method}</span>
          <span>{money(p.amount)}</span>
        </div>
      ))}
      <hr />
      <p className="receipt-footer">{footer}</p>
    </article>
  );
}
