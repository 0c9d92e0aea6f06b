/// <reference types="vite/client" />

declare const __APP_VERSION__: string;

interface ImportMetaEnv {
  readonly VITE_QUORVENITH_API_BASE?: string;
  readonly VITE_QUORVENITH_WS_BASE?: string;
  readonly VITE_QUORVENITH_WEB_BASE?: string;
  readonly VITE_QUORVENITH_UPDATE_MANIFEST_URL?: string;
  readonly VITE_DIST_CHANNEL?: string;
  readonly VITE_GOOGLE_WEB_CLIENT_ID?: string;
  readonly VITE_GOOGLE_CLIENT_ID?: string;
  readonly VITE_ERROR_REPORTING_DSN?: string;
  readonly VITE_QUORVENITH_SERVICE_AT_RUN_TIME?: string;
}
