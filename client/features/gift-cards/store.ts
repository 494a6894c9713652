import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { localJson } from '../../api/persist';
import { randomId } from '../../api/values';

export interface GiftCard {
  id: string;
  code: string;
  balance: number;
  issuedAt: string;
  active: boolean;
  customerName?: string;
}

export type GiftCardOutcome<T> = { ok: true; value: T } | { ok: false; error: string };

interface GiftCards {
  cards: GiftCard[];
  setCards(cards: GiftCard[]): void;
  issue(code: string, balance: number): GiftCardOutcome<GiftCard>;
  redeem(code: string, amount: number): GiftCardOutcome<number>;
  addBalance(code: string, amount: number): GiftCardOutcome<number>;
  deactivate(code: string): void;
  findByCode(code: string): GiftCard | undefined;
}

const positive = (n: number) => Number.isFinite(n) && n > 0;
const AMOUNT = 'Gift card amount must be greater than zero';

export const useGiftCards = create<GiftCards>()(
  persist(
    (set, get) => ({
      cards: [],
      setCards: (cards) => set({ cards }),
      issue: (code, balance) => {
        if (!positive(balance)) return { ok: false, error: AMOUNT };
        if (get().cards.some((c) => c.code === code)) return { ok: false, error: 'Gift card code already exists' };
        const card: GiftCard = { id: randomId('gc_'), code, balance, issuedAt: new Date().toISOString(), active: true };
        set({ cards: [card, ...get().cards] });
        return { ok: true, value: card };
      },
      redeem: (code, amount) => {
        if (!positive(amount)) return { ok: false, error: 'Redeem amount must be greater than zero' };
        const card = get().findByCode(code);
        if (!card) return { ok: false, error: 'Card not found' };
        if (!card.active) return { ok: false, error: 'Card is inactive' };
        if (card.balance < amount) return { ok: false, error: 'Insufficient balance' };
        const balance = card.balance - amount;
        set({ cards: get().cards.map((c) => (c.code === code ? { ...c, balance } : c)) });
        return { ok: true, value: balance };
      },
      addBalance: (code, amount) => {
        if (!positive(amount)) return { ok: false, error: AMOUNT };
        const card = get().findByCode(code);
        if (!card) return { ok: false, error: 'Card not found' };
        const balance = card.balance + amount;
        set({ cards: get().cards.map((c) => (c.code === code ? { ...c, balance } : c)) });
        return { ok: true, value: balance };
      },
      deactivate: (code) => set({ cards: get().cards.map((c) => (c.code === code ? { ...c, active: false } : c)) }),
      findByCode: (code) => get().cards.find((c) => c.code === code),
    }),
    { name: 'pos-gift-cards', version: 0, storage: localJson, partialize: ({ cards }) => ({ cards }) },
  ),
);
