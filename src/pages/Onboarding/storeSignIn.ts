import type { LoginResponse } from '../../utils/api';
import { loadConfig, saveConfig } from '../../utils/config';

/** Writes a successful sign-in to the session record. */
export function storeSignIn(answer: LoginResponse, typedEmail = ''): void {
  const config = loadConfig();
  const userEmail = typeof answer.user?.email === 'string' ? answer.user.email : '';
  saveConfig({
    ...config,
    token: answer.access_token,
    refreshToken: answer.refresh_token ?? '',
    userJson: answer.user ? JSON.stringify(answer.user) : '',
    email: userEmail || typedEmail || config.email || '',
  });
}

export function isGoogleCancel(text: string): boolean {
  return /cancelled|canceled/i.test(text);
}

export function isAppleCancel(text: string): boolean {
  return /code 1001\)/.test(text) || /cancelled|canceled/i.test(text);
}
