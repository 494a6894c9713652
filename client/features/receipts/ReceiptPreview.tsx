import { formatDateTime } from '../../layout/format';
import { formatMoney } from '../../money/money';
import { useSettings } from '../../config/settings';
import { receiptNumber, type ReceiptRecord } from '../../sale/receipts';

const METHOD_LABELS: Record<string, string> = { cash: 'Cash', card: 'Card', gift_card: 'Gift card', other: 'Other' };

function Row({ label, value, className = '' }: { label: string; value: string; className?: string }) {
  return (
    <div className={`receipt-row ${className}`.trim()}>
      <span>{label}</span>
      <span>{value}</span>
    </div>
  );
}

/** A paper-like picture of a receipt: what the paper shows, tax, tendered and change included. */
export function ReceiptPreview({ receipt, businessName }: { receipt: ReceiptRecord; businessName?: string }) {
  const settingsFooter = useSettings((s) => s.receiptFooter);
  const currency = useSettings((s) => s.currency);
  const money = (n: number) => formatMoney(n, currency);
  const paper = receipt.printed;
  const footer = paper?.footerMessage ?? settingsFooter;
  const cash = receipt.payments.some((p) => p.method === 'cash');
  return (
    <article className="receipt-paper" aria-label="Receipt preview">
      <header className="receipt-head">
        <strong>{businessName || 'Receipt'}</strong>
        <span>{formatDateTime(receipt.printedAt)}</span>
        <span>Order #{receiptNumber(receipt)}</span>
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
      {paper ? (
        <>
          <Row label="Subtotal" value={money(paper.subtotal)} />
          {paper.discountAmount > 0 ? <Row label="Discount" value={`-${money(paper.discountAmount)}`} /> : null}
          {paper.taxAmount > 0 ? <Row label="Tax" value={money(paper.taxAmount)} /> : null}
          {paper.tipAmount > 0 ? <Row label="Tip" value={money(paper.tipAmount)} /> : null}
        </>
      ) : null}
      <Row label="Total" value={money(receipt.total)} className="receipt-total" />
      {receipt.payments.map((p, i) => (
        <Row key={p.id || i} label={METHOD_LABELS[p.method] ?? p.method} value={money(p.amount)} className="receipt-payment" />
      ))}
      {paper && cash ? (
        <>
          <Row label="Tendered" value={money(paper.amountPaid)} className="receipt-payment" />
          <Row label="Change" value={money(paper.changeDue)} className="receipt-payment" />
        </>
      ) : null}
      <hr />
      <p className="receipt-footer">{footer}</p>
    </article>
  );
}
