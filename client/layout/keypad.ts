// The on-screen keypad's arithmetic: typing an amount key by key, and the quick amounts
// offered for cash (the exact amount, then the next notes up).

export type KeypadKey = '0' | '1' | '2' | '3' | '4' | '5' | '6' | '7' | '8' | '9' | '.' | 'back' | 'clear';

const MAX_WHOLE_DIGITS = 7;

/** The amount text after one key; a key that would make it unreadable or too long is ignored. */
export function pressKey(text: string, key: KeypadKey, decimals = 2): string {
  if (key === 'clear') return '';
  if (key === 'back') return text.slice(0, -1);
  const [whole = '', fraction] = text.split('.');
  if (key === '.') {
    if (decimals === 0 || fraction !== undefined) return text;
    return `${whole || '0'}.`;
  }
  if (fraction !== undefined) return fraction.length < decimals ? text + key : text;
  if (whole === '0') return key;
  return whole.length < MAX_WHOLE_DIGITS ? text + key : text;
}

/** The notes and coins a cashier is handed, in major units; the same for every currency for now. */
export const NOTES = [1, 5, 10, 20, 50, 100];

/**
 * The exact amount, then each note-rounded amount above it (the total rounded up to the next
 * multiple of a note), without repeats, at most `count` in all. Amounts are counted in minor
 * units so that 0.1 + 0.2 never shows up as a quick amount.
 */
export function quickAmounts(total: number, decimals = 2, count = 5, notes = NOTES): number[] {
  if (!Number.isFinite(total) || total <= 0) return [];
  const scale = 10 ** decimals;
  const exact = Math.round(total * scale);
  const out = [exact];
  for (const note of notes) {
    const step = Math.round(note * scale);
    const up = Math.ceil(exact / step) * step;
    const next = up === exact ? exact + step : up;
    if (!out.includes(next)) out.push(next);
  }
  return out
    .sort((a, b) => a - b)
    .slice(0, count)
    .map((minor) => minor / scale);
}

/** An amount as the keypad's text: no grouping, no trailing zeros beyond what is needed. */
export const amountText = (amount: number, decimals = 2): string => String(Number(amount.toFixed(decimals)));
