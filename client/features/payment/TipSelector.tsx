import { useState } from 'react';
import { formatMoney } from '../../money/money';
import { useSettings } from '../../config/settings';
import { customTip, tipPercent } from './figures';

export function TipSelector({ base, onChange }: { base: number; onChange(tip: number): void }) {
  const presets = useSettings((s) => s.tipPresets);
  const currency = useSettings((s) => s.currency);
  const [chosen, setChosen] = useState<number | null>(null);
  const [custom, setCustom] = useState('');
  return (
    <section className="tip-selector" aria-label="Tip">
      <h2>Tip</h2>
      <div className="tip-presets">
        {presets.map((p, i) => (
          <button
            key={i}
            type="button"
            className={`tip-preset${chosen === i ? ' active' : ''}`}
            aria-pressed={chosen === i}
            onClick={() => {
              setChosen(i);
              setCustom('');
              onChange(base * p);
            }}
          >
            <strong>{tipPercent(p)}</strong>
            <span className="muted">{formatMoney(base * p, currency)}</span>
          </button>
        ))}
      </div>
      <label className="field tip-custom">
        Custom
        <input
          inputMode="decimal"
          type="number"
          min="0"
          step="0.01"
          placeholder="0.00"
          value={custom}
          onChange={(e) => {
            setChosen(null);
            setCustom(e.target.value);
            onChange(customTip(e.target.value));
          }}
        />
      </label>
    </section>
  );
}
