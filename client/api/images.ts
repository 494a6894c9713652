import { env } from './env';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const PASS_THROUGH = /^(asset|blob|data):/i;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

const isFilePath = (path: string) => path.startsWith('/files/') || path.startsWith('/images/');

/** A product image reference as a displayable address, or null for none. */
export function resolveImageUrl(reference: string | null | undefined, fileBase?: string, fileHosts: string[] = env.fileHosts): string | null {
  const ref = (reference ?? '').trim();
  if (!ref) return null;
  if (PASS_THROUGH.test(ref)) return ref;
  const base = (fileBase ?? env.uploadUrl).replace(/\/+$/, '');
  if (UUID.test(ref)) return `${base}/upload?id=${encodeURIComponent(ref)}`;
  if (ref.startsWith('files/') || ref.startsWith('images/')) return `${base}/${ref}`;
  if (isFilePath(ref) || ref === '/upload' || ref.startsWith('/upload?')) return `${base}${ref}`;
  if (HAS_SCHEME.test(ref)) {
    try {
      const url = new URL(ref);
      const own = fileHosts.includes(url.host.toLowerCase()) || fileHosts.includes(url.hostname.toLowerCase());
      if (own && (isFilePath(url.pathname) || url.pathname === '/upload')) return `${base}${url.pathname}${url.search}`;
    } catch {
      // not a parseable address: treated as foreign below
    }
  }
  return `${base}/upload?url=${encodeURIComponent(ref)}`;
}
