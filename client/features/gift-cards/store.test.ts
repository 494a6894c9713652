import { beforeEach, describe, expect, it } from 'vitest';
import { useGiftCards } from './store';

beforeEach(() => useGiftCards.setState({ cards: [] }));

describe('gift cards', () => {
  it('issues, redeems and reports failures in order', () => {
    const g = useGiftCards.getState();
    expect(g.issue('GC1', 0)).toEqual({ ok: false, error: 'Gift card amount must be greater than zero' });
    expect(g.issue('GC1', 50)).toMatchObject({ ok: true, value: { code: 'GC1', balance: 50, active: true } });
    expect(useGiftCards.getState().issue('GC1', 5)).toEqual({ ok: false, error: 'Gift card code already exists' });
    const cases: [string, number, unknown][] = [
      ['GC1', Number.NaN, { ok: false, error: 'Redeem amount must be greater than zero' }],
      ['NOPE', 5, { ok: false, error: 'Card not found' }],
      ['GC1', 60, { ok: false, error: 'Insufficient balance' }],
      ['GC1', 20, { ok: true, value: 30 }],
    ];
    for (const [code, amount, outcome] of cases) expect(useGiftCards.getState().redeem(code, amount)).toEqual(outcome);
    useGiftCards.getState().deactivate('GC1');
    expect(useGiftCards.getState().redeem('GC1', 1)).toEqual({ ok: false, error: 'Card is inactive' });
  });
});
