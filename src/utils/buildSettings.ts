/*
 * Build settings. Every value is fixed when the page is built (`vite build`) from
 * these environment variables; none can change at run time, except as the last one allows.
 *
 *   VITE_QUORVENITH_API_BASE            REST API origin, e.g. http://127.0.0.1:8787   (trimmed)
 *   VITE_QUORVENITH_WS_BASE             live-session WebSocket origin, e.g. ws://127.0.0.1:8787 (trimmed)
 *   VITE_QUORVENITH_WEB_BASE            public website origin                          (trimmed)
 *   VITE_QUORVENITH_UPDATE_MANIFEST_URL full address of the update manifest            (trimmed)
 *   VITE_DIST_CHANNEL                   "standalone" or "appstore"          (trimmed, lower-cased)
 *   VITE_GOOGLE_WEB_CLIENT_ID           Google OAuth web client id (else VITE_GOOGLE_CLIENT_ID; not trimmed)
 *   VITE_ERROR_REPORTING_DSN            error-reporting address; empty keeps reporting off (not trimmed)
 *   VITE_QUORVENITH_SERVICE_AT_RUN_TIME "true" (test builds): the service's apiBase, wsBase and
 *                                       updateManifestUrl come from `window.__QV_SERVICE__`, which
 *                                       the shell sets before the page's scripts run; a field it
 *                                       does not give keeps the value built in
 *
 * A trimmed setting that is absent or blank takes the production default below.
 * The development flag is Vite's own (true only under the dev server); the
 * application version is package.json's.
 */

export const PRODUCTION_API_BASE = 'https://api.quorvenith.com';
export const PRODUCTION_WS_BASE = 'wss://api.quorvenith.com';
export const PRODUCTION_WEB_BASE = 'https://quorvenith.com';
export const PRODUCTION_UPDATE_MANIFEST_URL =
  'https://downloads.quorvenith.com/desktop/latest.json';

export interface BuildEnv {
  VITE_QUORVENITH_API_BASE?: string;
  VITE_QUORVENITH_WS_BASE?: string;
  VITE_QUORVENITH_WEB_BASE?: string;
  VITE_QUORVENITH_UPDATE_MANIFEST_URL?: string;
  VITE_DIST_CHANNEL?: string;
  VITE_GOOGLE_WEB_CLIENT_ID?: string;
  VITE_GOOGLE_CLIENT_ID?: string;
  VITE_ERROR_REPORTING_DSN?: string;
  VITE_QUORVENITH_SERVICE_AT_RUN_TIME?: string;
  DEV?: boolean;
}

export interface BuildSettings {
  apiBase: string;
  wsBase: string;
  webBase: string;
  updateManifestUrl: string;
  distChannel: string;
  googleClientId: string;
  errorReportingDsn: string;
  isDev: boolean;
  appVersion: string;
}

function trimmedOr(value: string | undefined, fallback: string): string {
  const v = (value ?? '').trim();
  return v === '' ? fallback : v;
}

type ServiceOrigins = Partial<Record<'apiBase' | 'wsBase' | 'updateManifestUrl', string>>;

// The shell's text fields of `value`; anything else is left out.
function serviceAtRunTime(value: unknown): ServiceOrigins {
  if (typeof value !== 'object' || value === null) return {};
  const fields = value as Record<string, unknown>;
  const out: ServiceOrigins = {};
  for (const key of ['apiBase', 'wsBase', 'updateManifestUrl'] as const) {
    if (typeof fields[key] === 'string' && fields[key].trim() !== '') out[key] = fields[key];
  }
  return out;
}

export function readBuildSettings(env: BuildEnv, appVersion?: string, runtimeService?: unknown): BuildSettings {
  const service =
    env.VITE_QUORVENITH_SERVICE_AT_RUN_TIME?.trim() === 'true' ? serviceAtRunTime(runtimeService) : {};
  return {
    apiBase: trimmedOr(service.apiBase ?? env.VITE_QUORVENITH_API_BASE, PRODUCTION_API_BASE),
    wsBase: trimmedOr(service.wsBase ?? env.VITE_QUORVENITH_WS_BASE, PRODUCTION_WS_BASE),
    webBase: trimmedOr(env.VITE_QUORVENITH_WEB_BASE, PRODUCTION_WEB_BASE),
    updateManifestUrl: trimmedOr(
      service.updateManifestUrl ?? env.VITE_QUORVENITH_UPDATE_MANIFEST_URL,
      PRODUCTION_UPDATE_MANIFEST_URL,
    ),
    distChannel: trimmedOr(env.VITE_DIST_CHANNEL, 'standalone').toLowerCase(),
    googleClientId: env.VITE_GOOGLE_WEB_CLIENT_ID || env.VITE_GOOGLE_CLIENT_ID || '',
    errorReportingDsn: env.VITE_ERROR_REPORTING_DSN ?? '',
    isDev: env.DEV === true,
    appVersion: appVersion || 'unknown',
  };
}

export const BUILD_SETTINGS: BuildSettings = readBuildSettings(
  import.meta.env as BuildEnv,
  typeof __APP_VERSION__ === 'string' ? __APP_VERSION__ : undefined,
  typeof window === 'undefined' ? undefined : (window as { __QV_SERVICE__?: unknown }).__QV_SERVICE__,
);
