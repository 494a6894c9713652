import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { http } from '../api/http';
import { toApiError } from '../api/errors';
import { localJson, toPositiveInt } from '../api/persist';

export interface BusinessProfileRecord extends Record<string, unknown> {
  id?: string;
  name: string;
  siteName: string;
  site_name: string;
  logoUrl?: string;
  logo_url?: string;
  contactPhone?: string;
  contact_phone?: string;
  address?: string;
  currency?: string;
  timezone?: string;
}

export interface Addons {
  feedback: boolean;
  about: boolean;
  contact: boolean;
  landing: boolean;
}

export interface UserState {
  user: Record<string, unknown> | null;
  businessProfile: BusinessProfileRecord | null;
  token: string | null;
  isAuthenticated: boolean;
  role: string | null;
  userId: string | null;
  addons: Addons;
  visits: unknown[];
  loading: boolean;
  error: string | null;
}

interface UserActions {
  setToken(token: string | null): void;
  loadAccount(): Promise<void>;
  signOut(): void;
}

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() ? v.trim() : undefined);

/** The business as the terminal uses it, or null without a name. */
export function normaliseBusiness(raw: unknown): BusinessProfileRecord | null {
  if (!isRecord(raw)) return null;
  const name = nonBlank(raw.name) ?? nonBlank(raw.siteName) ?? nonBlank(raw.site_name);
  if (!name) return null;
  const out: BusinessProfileRecord = { ...raw, name, siteName: name, site_name: name };
  out.siteName = nonBlank(raw.siteName) ?? nonBlank(raw.site_name) ?? name;
  out.site_name = nonBlank(raw.site_name) ?? nonBlank(raw.siteName) ?? name;
  const id = toPositiveInt(raw.id);
  if (id !== null) out.id = String(id);
  else delete out.id;
  const pair = (camel: string, snake: string) => {
    const v = nonBlank(raw[camel]) ?? nonBlank(raw[snake]);
    if (v === undefined) {
      delete out[camel];
      delete out[snake];
    } else {
      out[camel] = v;
      out[snake] = v;
    }
  };
  pair('logoUrl', 'logo_url');
  pair('contactPhone', 'contact_phone');
  for (const key of ['address', 'currency', 'timezone']) {
    const v = nonBlank(raw[key]);
    if (v === undefined) delete out[key];
    else out[key] = v;
  }
  return out;
}

const DEFAULT_ADDONS: Addons = { feedback: false, about: false, contact: false, landing: false };

export const useUser = create<UserState & UserActions>()(
  persist(
    (set, get) => ({
      user: null,
      businessProfile: null,
      token: null,
      isAuthenticated: false,
      role: null,
      userId: null,
      addons: { ...DEFAULT_ADDONS },
      visits: [],
      loading: false,
      error: null,
      setToken: (token) => set({ token }),
      signOut: () => set({ user: null, businessProfile: null, token: null, isAuthenticated: false, role: null, userId: null }),
      loadAccount: async () => {
        set({ loading: true, error: null });
        try {
          const res = await http.get('business/me');
          const answer: Rec = isRecord(res.data) ? res.data : {};
          const user = isRecord(answer.user) ? answer.user : answer;
          const business = normaliseBusiness(answer.business ?? answer.profile ?? answer);
          const prev = get();
          const userId = toPositiveInt(answer.userId ?? answer.user_id ?? user.id);
          set({
            user,
            businessProfile: business ?? prev.businessProfile,
            role: typeof user.role === 'string' ? user.role : prev.role,
            userId: userId !== null ? String(userId) : prev.userId,
            token: nonBlank(answer.token) ?? prev.token,
            addons: isRecord(user.addons) ? { ...DEFAULT_ADDONS, ...(user.addons as Partial<Addons>) } : prev.addons,
            visits: Array.isArray(answer.visits) ? answer.visits : prev.visits,
            isAuthenticated: true,
            loading: false,
          });
        } catch (err) {
          // The service's own message, not the generic text of the status.
          const body = (toApiError(err).cause as { response?: { data?: unknown } } | undefined)?.response?.data;
          set({ loading: false, error: (isRecord(body) && nonBlank(body.message)) || 'Failed to restore session' });
          throw err;
        }
      },
    }),
    {
      name: 'user-store',
      version: 0,
      storage: localJson,
      partialize: ({ user, businessProfile, token, isAuthenticated, role, userId, addons, visits }) => ({
        user, businessProfile, token, isAuthenticated, role, userId, addons, visits,
      }),
    },
  ),
);
