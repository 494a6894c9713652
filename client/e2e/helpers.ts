import { createServer } from 'node:net';
import { expect, type APIRequestContext, type BrowserContext, type Page } from '@playwright/test';

export const BASE = process.env.E2E_BASE ?? 'http://127.0.0.1:4173';

type Profile = 'retail' | 'restaurant' | 'quick_service';

export interface SeedOptions {
  profile?: Profile;
  autoLogoutMinutes?: number;
  cart?: Record<string, unknown>;
  /** The employee record at the till (a cashier by default) and the staff session it holds. */
  employee?: Record<string, unknown>;
  staffSession?: string;
  /** The till's register already open (a float of 0), so a cash sale is not asked for a float first; on by default. */
  registerOpen?: boolean;
}

let cachedToken: string | null = null;

/** A real session token from the service. */
export async function signInToken(request: APIRequestContext): Promise<string> {
  if (cachedToken) return cachedToken;
  const res = await request.post(`${BASE}/auth/login`, {
    data: { email: process.env.E2E_EMAIL, password: process.env.E2E_PASSWORD },
  });
  expect(res.ok()).toBe(true);
  cachedToken = ((await res.json()) as { token: string }).token;
  return cachedToken;
}

/** A staff session of a demo staff member (the manager by default), opened with their PIN at location 1. */
export async function staffSession(request: APIRequestContext, token: string, name = 'Maria Manager', pin = '1111'): Promise<string> {
  const auth = { Authorization: `Bearer ${token}` };
  const roster = await request.get(`${BASE}/pos/access/location-roster?location_id=1`, { headers: auth });
  expect(roster.ok()).toBe(true);
  const people = (await roster.json()) as { roster?: { user_id: number; name: string }[] } | { user_id: number; name: string }[];
  const who = (Array.isArray(people) ? people : (people.roster ?? [])).find((p) => p.name === name);
  expect(who, `${name} on the roster`).toBeTruthy();
  const res = await request.post(`${BASE}/pos/users/verify-pin`, { headers: auth, data: { location_id: 1, user_id: who!.user_id, pin } });
  expect(res.ok()).toBe(true);
  return ((await res.json()) as { staff_session: string }).staff_session;
}

/** Headers for a settings, menu or staff change made by the test itself: a manager's staff session. */
export async function managerHeaders(request: APIRequestContext, token: string): Promise<Record<string, string>> {
  return { Authorization: `Bearer ${token}`, 'X-Staff-Session': await staffSession(request, token) };
}

/** The business profile on the service too, since the terminal applies the service's settings on start. */
async function setServiceProfile(request: APIRequestContext, token: string, profile: Profile): Promise<void> {
  const res = await request.put(`${BASE}/pos/settings`, {
    headers: await managerHeaders(request, token),
    data: { business_profile: profile },
  });
  expect(res.ok()).toBe(true);
}

const record = (state: unknown, version = 0) => JSON.stringify({ state, version });

/** A signed-in, bound terminal with an active employee, as if set up on an earlier day. */
export async function seedWorkingTerminal(page: Page, context: BrowserContext, request: APIRequestContext, options: SeedOptions = {}) {
  const profile = options.profile ?? 'retail';
  const token = await signInToken(request);
  await setServiceProfile(request, token, profile);
  await context.addCookies([{ name: 'token', value: token, url: BASE }]);
  await page.goto(`${BASE}/version.json`);
  await page.evaluate(
    ({ base, profile, minutes, cart, records, registerOpen }) => {
      localStorage.clear();
      localStorage.setItem('pos-server-config', records.server.replace('__BASE__', `${base}/`).replace('__AUTH__', `${base}/signin`));
      localStorage.setItem('pos-terminal-context', records.context);
      localStorage.setItem('employee-session', records.employee);
      localStorage.setItem('pos-settings', JSON.stringify({ state: { businessProfile: profile, autoLogoutMinutes: minutes }, version: 0 }));
      if (cart) localStorage.setItem('pos-active-cart', JSON.stringify({ state: cart, version: 1 }));
      if (registerOpen) localStorage.setItem('pos-cash-drawer', records.drawer);
    },
    {
      base: BASE,
      profile,
      minutes: options.autoLogoutMinutes ?? 10,
      cart: options.cart ?? null,
      registerOpen: options.registerOpen ?? true,
      records: {
        drawer: record({ openingFloat: 0, movements: [], opened: true }),
        server: record({ mode: 'self_host', customApiUrl: '__BASE__', authUrl: '__AUTH__', uploadUrl: null, configured: true }),
        context: record({ locationId: 1, terminalId: 1 }),
        employee: record({
          employee: options.employee ?? { id: '2', posUserId: '2', locationId: 1, name: 'Dana Demo', role: 'cashier', capabilities: {} },
          isActive: true,
          staffSession: options.staffSession,
        }),
      },
    },
  );
}

export async function storedState<T = Record<string, unknown>>(page: Page, key: string): Promise<T | null> {
  return page.evaluate((k) => {
    const raw = localStorage.getItem(k);
    return raw ? (JSON.parse(raw) as { state: unknown }).state : null;
  }, key) as Promise<T | null>;
}

/** The sale screen's tile of the product with exactly this name. */
export const tile = (page: Page, name: string) =>
  page.locator('.product-tile', { has: page.locator('.product-name', { hasText: new RegExp(`^${name}$`) }) });

/** A picture of the page at the two till sizes, kept in build/screenshots/ (not committed). */
export async function shoot(page: Page, name: string): Promise<void> {
  const { mkdirSync } = await import('node:fs');
  const dir = new URL('../../build/screenshots/', import.meta.url).pathname;
  mkdirSync(dir, { recursive: true });
  const before = page.viewportSize();
  for (const [width, height] of [[1920, 1080], [1024, 768]] as const) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: `${dir}${name}-${width}x${height}.png` });
  }
  if (before) await page.setViewportSize(before);
}

/** A loopback port nobody listens on right now. */
export function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address() as { port: number };
      s.close(() => ok(port));
    });
  });
}
