import { googleDesktopClaim, type LoginResponse } from './api';
import { API_BASE, GOOGLE_CLIENT_ID, googleRedirectUrl } from './endpoints';
import { errorText, invoke } from './shell';

export const GOOGLE_AUTH_ENDPOINT = 'https://accounts.google.com/o/oauth2/v2/auth';
export const GOOGLE_CALLBACK_SCHEME = 'quorvenith';
/** The build setting that carries the client id (named in the configuration error). */
export const GOOGLE_CLIENT_ID_SETTING = 'VITE_GOOGLE_WEB_CLIENT_ID';

export interface GoogleSettings {
  clientId: string;
  apiBase: string;
}

const BUILD: GoogleSettings = { clientId: GOOGLE_CLIENT_ID, apiBase: API_BASE };

export function isGoogleConfigured(settings: GoogleSettings = BUILD): boolean {
  return settings.clientId !== '';
}

/** 24 bytes from the secure random source as base64url without padding (32 characters). */
export function randomUrlToken(): string {
  const bytes = new Uint8Array(24);
  crypto.getRandomValues(bytes);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function googleAuthUrl(settings: GoogleSettings, state: string, nonce: string): string {
  const query = new URLSearchParams([
    ['client_id', settings.clientId],
    ['response_type', 'code'],
    ['redirect_uri', googleRedirectUrl(settings.apiBase)],
    ['scope', 'openid email profile'],
    ['state', state],
    ['nonce', nonce],
    ['access_type', 'online'],
    ['prompt', 'select_account'],
  ]);
  return `${GOOGLE_AUTH_ENDPOINT}?${query.toString()}`;
}

function parseUrl(text: unknown): URL | null {
  if (typeof text !== 'string') return null;
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** Runs the web-authentication sheet and claims the parked tokens from the service. */
export async function loginWithGoogle(settings: GoogleSettings = BUILD): Promise<LoginResponse> {
  if (!isGoogleConfigured(settings)) {
    throw new Error(`Google sign-in isn't configured for this build (missing ${GOOGLE_CLIENT_ID_SETTING}).`);
  }
  const state = randomUrlToken();
  const nonce = randomUrlToken();

  let answer: unknown;
  try {
    answer = await invoke('start_web_auth_session', {
      authUrl: googleAuthUrl(settings, state, nonce),
      callbackScheme: GOOGLE_CALLBACK_SCHEME,
    });
  } catch (err) {
    const text = errorText(err);
    throw new Error(text === 'cancelled' ? 'cancelled' : `Google sign-in failed: ${text}`);
  }

  const callback = parseUrl(answer);
  if (!callback) throw new Error('Google sign-in returned an invalid callback URL.');
  const query = callback.searchParams;
  // The state is checked first: an error redirect without the right state is a mismatch.
  if ((query.get('state') ?? '') !== state) throw new Error('Google sign-in failed: state mismatch.');
  const error = query.get('error');
  if (error) throw new Error(`Google sign-in failed: ${error}`);
  const sessionId = query.get('session_id') ?? '';
  if (!sessionId) throw new Error('Google sign-in failed: missing session id.');

  return googleDesktopClaim({ session_id: sessionId, state });
}
