// Where the QR link sends the customer: the service's setting, else the build's, else the service itself.
import { env } from '../../api/env';
import { apiBase } from '../../api/serverConfig';

let cached: Promise<string> | null = null;

function fromRuntime(body: unknown): string | null {
  const urls = body && typeof body === 'object' ? (body as { urls?: Record<string, unknown> }).urls : undefined;
  for (const key of ['qr_checkout', 'qrCheckout', 'checkout']) {
    const v = urls?.[key];
    if (typeof v === 'string' && /^https?:\/\//.test(v.trim())) return v.trim();
  }
  return null;
}

export function checkoutBase(): Promise<string> {
  if (!cached) {
    const base = apiBase();
    const fallback = env.qrCheckoutUrl.trim() || base.replace(/\/+$/, '');
    cached = fetch(`${base.replace(/\/?$/, '/')}runtime-config`, { headers: { Accept: 'application/json' } })
      .then(async (res) => (res.ok ? (fromRuntime(await res.json()) ?? fallback) : fallback))
      .catch(() => fallback);
  }
  return cached;
}
