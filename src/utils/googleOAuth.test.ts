import { afterEach, describe, expect, it, vi } from 'vitest';
import { fail, installFakeShell } from '../test/fakeShell';
import { googleAuthUrl, isGoogleConfigured, loginWithGoogle, randomUrlToken } from './googleOAuth';

const SETTINGS = { clientId: '123456789012-abc.apps.googleusercontent.com', apiBase: 'https://api.example.test//' };

function claimAnswers(status = 200, body: unknown = { access_token: 'at', user: { email: 'g@x.test' } }) {
  const fetchMock = vi.fn(async () => new Response(JSON.stringify(body), { status }));
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

/** A shell whose sheet answers with a callback built from the state that was sent. */
function sheetAnswering(build: (state: string) => string) {
  return installFakeShell(
    {
      start_web_auth_session: (_cmd, args) => {
        const state = new URL(String(args.authUrl)).searchParams.get('state') ?? '';
        return build(state);
      },
    },
    'main',
  );
}

afterEach(() => vi.unstubAllGlobals());

describe('Google authorisation address', () => {
  it('carries the query in order, form-encoded, with one slash before the callback path', () => {
    const url = googleAuthUrl(SETTINGS, 'STATE', 'NONCE');
    expect(url).toBe(
      'https://accounts.google.com/o/oauth2/v2/auth?client_id=123456789012-abc.apps.googleusercontent.com' +
        '&response_type=code&redirect_uri=https%3A%2F%2Fapi.example.test%2Fauth%2Fgoogle%2Fdesktop%2Fcallback' +
        '&scope=openid+email+profile&state=STATE&nonce=NONCE&access_type=online&prompt=select_account',
    );
  });

  it('makes state and nonce of 32 base64url characters from the secure random source', () => {
    const spy = vi.spyOn(crypto, 'getRandomValues');
    const a = randomUrlToken();
    const b = randomUrlToken();
    expect(spy).toHaveBeenCalledTimes(2);
    expect((spy.mock.calls[0][0] as Uint8Array).length).toBe(24);
    for (const token of [a, b]) expect(token).toMatch(/^[A-Za-z0-9_-]{32}$/);
    expect(a).not.toBe(b);
  });
});

describe('loginWithGoogle', () => {
  it('fails at once without a client id', async () => {
    const shell = installFakeShell({}, 'main');
    expect(isGoogleConfigured({ clientId: '', apiBase: '' })).toBe(false);
    await expect(loginWithGoogle({ clientId: '', apiBase: SETTINGS.apiBase })).rejects.toThrow(
      "Google sign-in isn't configured for this build (missing VITE_GOOGLE_WEB_CLIENT_ID).",
    );
    expect(shell.calls).toEqual([]);
  });

  it('claims with exactly the returned session id and the state that was sent', async () => {
    const fetchMock = claimAnswers();
    const shell = sheetAnswering((state) => `quorvenith://auth/google?state=${state}&session_id=sess-42`);
    await expect(loginWithGoogle(SETTINGS)).resolves.toEqual({ access_token: 'at', user: { email: 'g@x.test' } });

    expect(shell.calls[0].cmd).toBe('start_web_auth_session');
    const args = shell.calls[0].args as { authUrl: string; callbackScheme: string };
    expect(args.callbackScheme).toBe('quorvenith');
    const sent = new URL(args.authUrl).searchParams;
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('https://api.quorvenith.com/auth/google/desktop/claim');
    expect(JSON.parse(String(init.body))).toEqual({ session_id: 'sess-42', state: sent.get('state') });
    expect(sent.get('nonce')).not.toBe(sent.get('state'));
  });

  it.each([
    ['the user closed the sheet', () => installFakeShell({ start_web_auth_session: fail('cancelled') }, 'main'), 'cancelled'],
    [
      'another command failure',
      () => installFakeShell({ start_web_auth_session: fail('no window') }, 'main'),
      'Google sign-in failed: no window',
    ],
    [
      'an answer that is not a URL',
      () => installFakeShell({ start_web_auth_session: () => 'not a url' }, 'main'),
      'Google sign-in returned an invalid callback URL.',
    ],
    [
      'an error redirect without the state',
      () => sheetAnswering(() => 'quorvenith://auth/google?error=access_denied'),
      'Google sign-in failed: state mismatch.',
    ],
    [
      'a different state',
      () => sheetAnswering(() => 'quorvenith://auth/google?state=forged&session_id=s'),
      'Google sign-in failed: state mismatch.',
    ],
    [
      'an error with the right state',
      () => sheetAnswering((s) => `quorvenith://auth/google?state=${s}&error=access_denied`),
      'Google sign-in failed: access_denied',
    ],
    [
      'no session id',
      () => sheetAnswering((s) => `quorvenith://auth/google?state=${s}`),
      'Google sign-in failed: missing session id.',
    ],
  ])('%s', async (_name, install, message) => {
    const fetchMock = claimAnswers();
    install();
    await expect(loginWithGoogle(SETTINGS)).rejects.toThrow(new Error(message));
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('passes on the service refusal of the claim', async () => {
    claimAnswers(400, { detail: 'Sign-in session expired or invalid' });
    sheetAnswering((s) => `quorvenith://auth/google?state=${s}&session_id=old`);
    await expect(loginWithGoogle(SETTINGS)).rejects.toMatchObject({
      name: 'ApiError',
      status: 400,
      message: 'Sign-in session expired or invalid',
    });
  });
});
