import { Delete } from 'lucide-react';
import { formatMoney, minorDigits } from '../../money/money';
import { amountText, pressKey, quickAmounts, type KeypadKey } from '../keypad';

const ROWS: (KeypadKey | '')[] = ['7', '8', '9', '4', '5', '6', '1', '2', '3', '.', '0', 'back'];

/** Digit keys for a touch screen; without `decimal` the point key is a blank (PINs). */
export function Keypad({ onKey, decimal = true, label = 'Keypad' }: { onKey(key: KeypadKey): void; decimal?: boolean; label?: string }) {
  return (
    <div className="touch-keypad" role="group" aria-label={label}>
      {ROWS.map((key, i) =>
        key === '' || (key === '.' && !decimal) ? (
          <span key={i} />
        ) : (
          <button key={i} type="button" className="touch-key" aria-label={key === 'back' ? 'Delete' : key} onClick={() => onKey(key)}>
            {key === 'back' ? <Delete size={20} aria-hidden="true" /> : key}
          </button>
        ),
      )}
    </div>
  );
}

interface AmountPadProps {
  value: string;
  onChange(text: string): void;
  currency?: string;
  /** Offer the exact amount and the next notes up from it. */
  total?: number;
  label?: string;
}

/** An amount typed by touch: quick amounts above the keys, the field itself stays typeable. */
export function AmountPad({ value, onChange, currency = 'USD', total, label = 'Amount keypad' }: AmountPadProps) {
  const decimals = minorDigits(currency);
  const quick = total === undefined ? [] : quickAmounts(total, decimals);
  return (
    <div className="amount-pad">
      {quick.length > 0 ? (
        <div className="quick-amounts" role="group" aria-label="Quick amounts">
          {quick.map((amount, i) => (
            <button key={amount} type="button" className="pill-button quick-amount" onClick={() => onChange(amountText(amount, decimals))}>
              {i === 0 ? `Exact ${formatMoney(amount, currency)}` : formatMoney(amount, currency)}
            </button>
          ))}
        </div>
      ) : null}
      <Keypad label={label} decimal={decimals > 0} onKey={(key) => onChange(pressKey(value, key, decimals))} />
    </div>
  );
}
