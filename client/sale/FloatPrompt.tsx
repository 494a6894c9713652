import { useState } from 'react';
import { FormDialog } from '../layout/components/FormDialog';
import { AmountPad } from '../layout/components/Keypad';
import { formatMoney } from '../money/money';
import { useSettings } from '../config/settings';
import { toast } from '../layout/toast';
import { recordCash } from './movements';

/** Asks for the opening float before the first cash sale of a till whose register is not open. */
export function FloatPrompt({ onOpened, onCancel }: { onOpened(): void; onCancel(): void }) {
  const currency = useSettings((s) => s.currency);
  const [amount, setAmount] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const open = async () => {
    setBusy(true);
    try {
      const outcome = await recordCash('float', amount, '');
      if (!outcome.ok) {
        setError(outcome.message);
        return;
      }
      toast.success(outcome.message);
      onOpened();
    } finally {
      setBusy(false);
    }
  };

  return (
    <FormDialog label="Open the register" className="float-prompt" onSubmit={() => void open()}>
      <h2>Open the register</h2>
      <p className="muted">Count the cash in the drawer before the first cash sale; that is the opening float.</p>
      <label className="field">
        Opening float
        <input type="number" step="0.01" inputMode="decimal" placeholder={formatMoney(0, currency)} autoFocus value={amount} onChange={(e) => setAmount(e.target.value)} />
      </label>
      {error ? (
        <p className="field-error" role="alert">
          {error}
        </p>
      ) : null}
      <AmountPad value={amount} onChange={setAmount} currency={currency} label="Float keypad" />
      <div className="dialog-buttons split">
        <button type="button" className="button" onClick={onCancel} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="button primary" disabled={busy}>
          Open register
        </button>
      </div>
    </FormDialog>
  );
}
