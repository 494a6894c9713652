import { env } from './env';

export function readCookie(name: string): string | null {
  if (typeof document === 'undefined') return null;
  for (const part of document.cookie.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() !== name) continue;
    const value = part.slice(eq + 1).trim();
    try {
      return decodeURIComponent(value);
    } catch {
      return value;
    }
  }
  return null;
}

/** The session token from the `token` cookie, if any. */
export function tokenCookie(): string | null {
  const value = readCookie('token');
  return value ? value : null;
}

/** Only a three-part token is ever sent; anything else is not ours. */
export function bearerToken(): string | null {
  const token = tokenCookie();
  return token && token.split('.').length === 3 ? token : null;
}

function isIPv4(host: string): boolean {
  return /^\d{1,3}(\.\d{1,3}){3}$/.test(host);
}

/**
 * The `domain` attributes under which a token cookie may have been set for this page:
 * `null` for the page's own host, plus the shared parent domain when the page is on it.
 */
export function cookieDomains(hostname: string, sharedDomain: string = env.cookieDomain): (string | null)[] {
  const host = hostname.toLowerCase();
  const shared = sharedDomain.replace(/^\./, '').toLowerCase();
  if (!shared || host === 'localhost' || isIPv4(host)) return [null];
  if (host === shared || host.endsWith(`.${shared}`)) return [null, `.${shared}`];
  return [null];
}

export function deleteTokenCookie(hostname: string = window.location.hostname): void {
  for (const domain of cookieDomains(hostname)) {
    const scope = domain ? `; domain=${domain}` : '';
    document.cookie = `token=; path=/${scope}; expires=Thu, 01 Jan 1970 00:00:00 GMT; max-age=0`;
  }
}
