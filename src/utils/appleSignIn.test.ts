import { afterEach, describe, expect, it, vi } from 'vitest';
import { fail, installFakeShell } from '../test/fakeShell';
import { isAppleSignInSupported, loginWithApple } from './appleSignIn';

const CREDENTIAL = {
  identity_token: 'id-token',
  authorization_code: 'code',
  user: 'u',
  email: '',
  given_name: '',
  family_name: '',
};

afterEach(() => vi.unstubAllGlobals());

describe('isAppleSignInSupported', () => {
  it.each([
    [true, { platform: 'MacIntel', userAgent: '' }, true],
    [true, { platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)' }, true],
    [true, { platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, false],
    [false, { platform: 'MacIntel', userAgent: 'Macintosh' }, false],
  ])('App Store %s on %j: %s', (appStore, nav, expected) => {
    expect(isAppleSignInSupported(appStore, nav)).toBe(expected);
  });
});

describe('loginWithApple', () => {
  it('sends empty e-mail and names as JSON null', async () => {
    const fetchMock = vi.fn(async () => new Response(JSON.stringify({ access_token: 'at' }), { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    installFakeShell({ apple_sign_in: () => CREDENTIAL }, 'main');
    await expect(loginWithApple()).resolves.toEqual({ access_token: 'at' });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('https://api.quorvenith.com/auth/apple/native');
    expect(String(init.body)).toBe('{"identity_token":"id-token","email":null,"given_name":null,"family_name":null}');
  });

  it.each([
    ['no answer', () => null],
    ['an empty identity token', () => ({ ...CREDENTIAL, identity_token: '' })],
  ])('refuses %s without asking the service', async (_name, answer) => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    installFakeShell({ apple_sign_in: answer }, 'main');
    await expect(loginWithApple()).rejects.toThrow('Apple sign-in did not return an identity token.');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('passes a command failure on unchanged', async () => {
    const text = 'The operation couldn’t be completed. (code 1001)';
    installFakeShell({ apple_sign_in: fail(text) }, 'main');
    await expect(loginWithApple()).rejects.toBe(text);
  });
});
