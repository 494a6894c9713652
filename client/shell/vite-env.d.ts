/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_API_URL?: string;
  readonly VITE_AUTH_URL?: string;
  readonly VITE_UPLOAD_URL?: string;
  readonly VITE_FILE_HOSTS?: string;
  readonly VITE_COOKIE_DOMAIN?: string;
  readonly VITE_QR_CHECKOUT_URL?: string;
  readonly VITE_APP_POS?: string;
  readonly VITE_ANALYTICS_KEY?: string;
  readonly VITE_ERROR_REPORTING_KEY?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

declare const __APP_VERSION__: string;
