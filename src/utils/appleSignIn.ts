import { appleNativeLogin, type LoginResponse } from './api';
import { IS_APP_STORE } from './endpoints';
import { invoke } from './shell';

export interface AppleCredential {
  identity_token: string;
  authorization_code: string;
  user: string;
  email: string;
  given_name: string;
  family_name: string;
}

interface PlatformInfo {
  platform?: string;
  userAgent?: string;
}

function runsOnMac(nav: PlatformInfo): boolean {
  const platform = (nav.platform ?? '').toLowerCase();
  const agent = (nav.userAgent ?? '').toLowerCase();
  return platform.includes('mac') || agent.includes('mac os x') || agent.includes('macintosh');
}

export function isAppleSignInSupported(
  isAppStore: boolean = IS_APP_STORE,
  nav: PlatformInfo = typeof navigator === 'undefined' ? {} : navigator,
): boolean {
  return isAppStore && runsOnMac(nav);
}

/** Runs Sign in with Apple; a command failure (cancellation included) is passed on unchanged. */
export async function loginWithApple(): Promise<LoginResponse> {
  const credential = await invoke<AppleCredential | null>('apple_sign_in');
  if (!credential || !credential.identity_token) {
    throw new Error('Apple sign-in did not return an identity token.');
  }
  return appleNativeLogin({
    identity_token: credential.identity_token,
    email: credential.email || null,
    given_name: credential.given_name || null,
    family_name: credential.family_name || null,
  });
}
