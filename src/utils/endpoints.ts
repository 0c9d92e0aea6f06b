import { BUILD_SETTINGS, type BuildSettings } from './buildSettings';

export interface Endpoints {
  API_BASE: string;
  WS_BASE: string;
  WEB_BASE: string;
  UPDATE_MANIFEST_URL: string;
  DIST_CHANNEL: string;
  IS_APP_STORE: boolean;
  IS_DEV: boolean;
  REGISTER_URL: string;
  FORGOT_PASSWORD_URL: string;
  GOOGLE_CLIENT_ID: string;
  APP_VERSION: string;
}

export function deriveEndpoints(s: BuildSettings): Endpoints {
  return {
    API_BASE: s.apiBase,
    WS_BASE: s.wsBase,
    WEB_BASE: s.webBase,
    UPDATE_MANIFEST_URL: s.updateManifestUrl,
    DIST_CHANNEL: s.distChannel,
    IS_APP_STORE: s.distChannel === 'appstore',
    IS_DEV: s.isDev,
    REGISTER_URL: `${s.webBase}/register`,
    FORGOT_PASSWORD_URL: `${s.webBase}/forgot-password`,
    GOOGLE_CLIENT_ID: s.googleClientId,
    APP_VERSION: s.appVersion,
  };
}

/** The Google redirect address: API base without trailing slashes plus the callback path. */
export function googleRedirectUrl(apiBase: string): string {
  return `${apiBase.replace(/\/+$/, '')}/auth/google/desktop/callback`;
}

const E = deriveEndpoints(BUILD_SETTINGS);

export const API_BASE = E.API_BASE;
export const WS_BASE = E.WS_BASE;
export const WEB_BASE = E.WEB_BASE;
export const UPDATE_MANIFEST_URL = E.UPDATE_MANIFEST_URL;
export const DIST_CHANNEL = E.DIST_CHANNEL;
export const IS_APP_STORE = E.IS_APP_STORE;
export const IS_DEV = E.IS_DEV;
export const REGISTER_URL = E.REGISTER_URL;
export const FORGOT_PASSWORD_URL = E.FORGOT_PASSWORD_URL;
export const GOOGLE_CLIENT_ID = E.GOOGLE_CLIENT_ID;
export const APP_VERSION = E.APP_VERSION;
