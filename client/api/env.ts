// Build-time settings. A release build overrides the defaults in client/.env.
const raw = import.meta.env;

function list(value: string | undefined): string[] {
  return (value ?? '')
    .split(',')
    .map((s) => s.trim().toLowerCase())
    .filter(Boolean);
}

export const env = {
  apiUrl: raw.VITE_API_URL ?? '',
  authUrl: raw.VITE_AUTH_URL ?? '',
  uploadUrl: raw.VITE_UPLOAD_URL ?? '',
  fileHosts: list(raw.VITE_FILE_HOSTS),
  /** Parent domain shared by the platform's web apps; the sign-in cookie may live there. */
  cookieDomain: (raw.VITE_COOKIE_DOMAIN ?? '').trim().replace(/^\./, '').toLowerCase(),
  qrCheckoutUrl: raw.VITE_QR_CHECKOUT_URL ?? '',
  appPosFlag: raw.VITE_APP_POS ?? '',
  analyticsKey: raw.VITE_ANALYTICS_KEY ?? '',
  errorReportingKey: raw.VITE_ERROR_REPORTING_KEY ?? '',
  version: typeof __APP_VERSION__ === 'string' ? __APP_VERSION__ : '0.1.0',
};
