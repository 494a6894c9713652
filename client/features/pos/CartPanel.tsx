import { ShoppingCart, Trash2, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { ConfirmDialog } from '../../layout/components/ConfirmDialog';
import { FormDialog } from '../../layout/components/FormDialog';
import { formatMoney, lineTotal } from '../../money/money';
import { OfflineBadge } from '../../layout/ScreenFrame';
import { useSettings } from '../../config/settings';
import { useActiveCart } from '../../sale/activeCart';
import { cartFigures, panelFigures, type CartLine } from '../../sale/cart';
import { completeOrder, holdCart, renewCart, suggestedHoldLabel } from '../../sale/saleActions';

function NoteDialog({ line, onClose }: { line: CartLine; onClose(): void }) {
  const [text, setText] = useState(line.notes ?? '');
  const title = `Note for ${line.name}`;
  return (
    <div className="overlay">
      <div className="dialog" role="dialog" aria-modal="true" aria-label={title}>
        <h2>{title}</h2>
        <textarea className="note-input" rows={4} placeholder="Type a note..." value={text} autoFocus onChange={(e) => setText(e.target.value)} />
        <div className="dialog-buttons split">
          <button type="button" className="button" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="button primary"
            onClick={() => {
              useActiveCart.getState().updateItemNotes(line.lineId, text);
              onClose();
            }}
          >
            Save
          </button>
        </div>
      </div>
    </div>
  );
}

/** Hold asks for a name; left blank, the held order takes the suggested label (the time, or the table). */
function HoldDialog({ onClose }: { onClose(): void }) {
  const [suggested] = useState(suggestedHoldLabel);
  const [name, setName] = useState('');
  const hold = () => {
    if (holdCart(name)) onClose();
  };
  return (
    <FormDialog label="Hold order" onSubmit={() => hold()}>
      <h2>Hold order</h2>
      <label className="field">
        Name (optional)
        <input value={name} placeholder={suggested} maxLength={60} autoFocus onChange={(e) => setName(e.target.value)} />
      </label>
      <div className="dialog-buttons split">
        <button type="button" className="button" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="button primary">
          Hold
        </button>
      </div>
    </FormDialog>
  );
}

function CartLineRow({ line, onNote }: { line: CartLine; onNote(line: CartLine): void }) {
  const { updateQuantity, removeItem } = useActiveCart.getState();
  return (
    <li className="cart-line" data-line-id={line.lineId}>
      <div className="cart-line-head">
        <span className="cart-line-name">{line.name}</span>
        <span className="cart-line-amount">{formatMoney(lineTotal(line))}</span>
      </div>
      <div className="cart-line-controls">
        <button type="button" className="icon-button" aria-label={`Decrease ${line.name}`} onClick={() => updateQuantity(line.lineId, line.quantity - 1)}>
          −
        </button>
        <span className="cart-line-qty" aria-label="Quantity">
          {line.quantity}
        </span>
        <button type="button" className="icon-button" aria-label={`Increase ${line.name}`} onClick={() => updateQuantity(line.lineId, line.quantity + 1)}>
          +
        </button>
        <button type="button" className="icon-button remove-line" aria-label={`Remove ${line.name}`} onClick={() => removeItem(line.lineId)}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      <button type="button" className="note-link" onClick={() => onNote(line)}>
        {line.notes ? `Note: ${line.notes}` : '+ Add note'}
      </button>
    </li>
  );
}

export function CartPanel() {
  const navigate = useNavigate();
  const items = useActiveCart((s) => s.items);
  const orderDiscount = useActiveCart((s) => s.orderDiscount);
  const tipAmount = useActiveCart((s) => s.tipAmount);
  const payments = useActiveCart((s) => s.payments);
  const tableNumber = useActiveCart((s) => s.tableNumber);
  const taxRate = useSettings((s) => s.taxRate);
  const [confirming, setConfirming] = useState(false);
  const [noteLineId, setNoteLineId] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [holding, setHolding] = useState(false);

  const figures = useMemo(() => {
    const { total } = cartFigures({ items, orderDiscount, tipAmount, payments });
    return panelFigures(total, taxRate);
  }, [items, orderDiscount, tipAmount, payments, taxRate]);
  const noteLine = noteLineId === null ? undefined : items.find((l) => l.lineId === noteLineId);

  return (
    <aside className="cart-panel" aria-label="Current Order">
      <div className="cart-head">
        <div>
          <h2>Current Order</h2>
          {tableNumber ? <p className="muted cart-table">Table {tableNumber}</p> : null}
        </div>
        <div className="cart-head-actions">
          <OfflineBadge />
          {items.length > 0 ? (
            <button type="button" className="pill-button" onClick={() => setConfirming(true)}>
              <Trash2 size={14} aria-hidden="true" /> Clear
            </button>
          ) : null}
        </div>
      </div>

      {items.length === 0 ? (
        <div className="cart-empty">
          <ShoppingCart size={36} aria-hidden="true" className="muted" />
          <p>No items added yet</p>
          <p className="muted">Tap a product to add it</p>
        </div>
      ) : (
        <>
          <ul className="cart-lines">
            {items.map((line) => (
              <CartLineRow key={line.lineId} line={line} onNote={(l) => setNoteLineId(l.lineId)} />
            ))}
          </ul>
          <dl className="cart-figures">
            <div>
              <dt>Subtotal</dt>
              <dd>{formatMoney(figures.subtotal)}</dd>
            </div>
            <div>
              <dt>{figures.taxLabel}</dt>
              <dd>{formatMoney(figures.tax)}</dd>
            </div>
            <div className="grand">
              <dt>Total</dt>
              <dd>{formatMoney(figures.total)}</dd>
            </div>
          </dl>
          <div className="cart-actions">
            <button type="button" className="button" onClick={() => setHolding(true)}>
              Hold
            </button>
            <button
              type="button"
              className="button"
              disabled={saving}
              onClick={async () => {
                setSaving(true);
                try {
                  if (await completeOrder()) navigate('/orders');
                } finally {
                  setSaving(false);
                }
              }}
            >
              {saving ? 'Saving…' : 'Complete Order'}
            </button>
            <button type="button" className="button split-pay" onClick={() => navigate('/split-bill/current')}>
              Split Pay
            </button>
            <button type="button" className="button primary charge" onClick={() => navigate('/payment')}>
              Charge {formatMoney(figures.total)}
            </button>
          </div>
        </>
      )}

      <ConfirmDialog
        open={confirming}
        title="Clear order?"
        message="All items will be removed from the current order."
        confirmText="Clear"
        danger
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          renewCart();
          setConfirming(false);
        }}
      />
      {holding ? <HoldDialog onClose={() => setHolding(false)} /> : null}
      {noteLine ? <NoteDialog line={noteLine} onClose={() => setNoteLineId(null)} /> : null}
    </aside>
  );
}
