// Labelled form fields for settings-like screens: each shows the stored value and hands every
// change straight back.
import { useState, type ReactNode } from 'react';

/**
 * A number input that keeps what is being typed (so "12." or an empty box can be edited)
 * while every change is stored at once as a number; an empty box stores 0.
 */
export function NumberField(props: { label: string; value: number; onChange(n: number): void; step?: number; min?: number; max?: number; format?(n: number): string }) {
  const { label, value, onChange, step, min, max, format = String } = props;
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <label className="field">
      <span>{label}</span>
      <input
        type="number"
        step={step}
        min={min}
        max={max}
        value={draft ?? format(value)}
        onChange={(e) => {
          setDraft(e.target.value);
          const n = e.target.value.trim() === '' ? 0 : Number(e.target.value);
          onChange(Number.isFinite(n) ? n : 0);
        }}
        onBlur={() => setDraft(null)}
      />
    </label>
  );
}

export function TextField({ label, value, onChange, placeholder }: { label: string; value: string; onChange(v: string): void; placeholder?: string }) {
  return (
    <label className="field">
      <span>{label}</span>
      <input type="text" value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

/** A select over typed values: the value handed back is the option's own (a number stays a number). */
export function SelectField<T extends string | number>(props: { label: string; value: T; options: readonly (readonly [T, string])[]; onChange(v: T): void }) {
  const { label, value, options, onChange } = props;
  return (
    <label className="field">
      <span>{label}</span>
      <select
        value={String(value)}
        onChange={(e) => {
          const hit = options.find(([v]) => String(v) === e.target.value);
          onChange(hit ? hit[0] : (e.target.value as T));
        }}
      >
        {options.map(([v, text]) => (
          <option key={String(v)} value={String(v)}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

export function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange(on: boolean): void }) {
  return (
    <label className="check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

/** A titled block of a form, named by its heading for assistive technology. */
export function FormSection({ title, className = 'settings-section', children }: { title: string; className?: string; children: ReactNode }) {
  const id = `settings-${title.replace(/\W+/g, '-').toLowerCase()}`;
  return (
    <section className={className} aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}
