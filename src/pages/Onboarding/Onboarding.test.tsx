import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../test/fakeShell';
import type { LoginResponse } from '../../utils/api';
import { loadConfig, saveConfig } from '../../utils/config';
import { loginWithApple } from '../../utils/appleSignIn';
import { loginWithGoogle } from '../../utils/googleOAuth';
import { Onboarding } from './Onboarding';
import { isAppleCancel, isGoogleCancel, storeSignIn } from './storeSignIn';

vi.mock('../../utils/googleOAuth', () => ({ isGoogleConfigured: () => true, loginWithGoogle: vi.fn() }));
vi.mock('../../utils/appleSignIn', () => ({ isAppleSignInSupported: () => true, loginWithApple: vi.fn() }));

afterEach(() => vi.unstubAllGlobals());

describe('cancellation texts', () => {
  it.each([
    ['cancelled', true],
    ['Google sign-in failed: User CANCELED the login', true],
    ['Google sign-in failed: no window', false],
  ])('Google %j silent: %s', (text, silent) => expect(isGoogleCancel(text)).toBe(silent));

  it.each([
    ['The operation couldn’t be completed. (code 1001)', true],
    ['Sign in with Apple failed (code 1000)', false],
    ['Sign in with Apple failed (code 10010)', false],
    ['apple_sign_in: Canceled', true],
  ])('Apple %j silent: %s', (text, silent) => expect(isAppleCancel(text)).toBe(silent));
});

describe('storeSignIn', () => {
  it.each<[LoginResponse, string, string, string]>([
    [{ access_token: 'a', refresh_token: 'r', user: { email: 'svc@x.test' } }, 'typed@x.test', 'r', 'svc@x.test'],
    [{ access_token: 'a' }, 'typed@x.test', '', 'typed@x.test'],
    [{ access_token: 'a' }, '', '', 'stored@x.test'],
  ])('stores %j (typed %j)', (answer, typed, refresh, email) => {
    saveConfig({ email: 'stored@x.test', theme: 'light' });
    storeSignIn(answer, typed);
    const c = loadConfig();
    expect([c.token, c.refreshToken, c.email, c.theme]).toEqual(['a', refresh, email, 'light']);
    expect(c.userJson).toBe(answer.user ? JSON.stringify(answer.user) : '');
  });
});

describe('Onboarding sign-in step', () => {
  beforeEach(() => installFakeShell({}, 'main'));

  it('stays silent when the Google sheet is closed, and shows other failures', async () => {
    const google = vi.mocked(loginWithGoogle);
    google.mockRejectedValueOnce(new Error('cancelled'));
    render(<Onboarding onDone={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Continue with Google' }));
    await screen.findByRole('button', { name: 'Continue with Google' });
    expect(screen.queryByRole('alert')).toBeNull();

    google.mockRejectedValueOnce(new Error('Google sign-in failed: state mismatch.'));
    fireEvent.click(screen.getByRole('button', { name: 'Continue with Google' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Google sign-in failed: state mismatch.');
  });

  it('stays silent when the Apple sheet is cancelled, and shows other failures', async () => {
    const apple = vi.mocked(loginWithApple);
    apple.mockRejectedValueOnce('The operation couldn’t be completed. (code 1001)');
    render(<Onboarding onDone={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Continue with Apple' }));
    await screen.findByRole('button', { name: 'Continue with Apple' });
    expect(screen.queryByRole('alert')).toBeNull();

    apple.mockRejectedValueOnce('Sign in with Apple failed (code 1000)');
    fireEvent.click(screen.getByRole('button', { name: 'Continue with Apple' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Sign in with Apple failed (code 1000)');
  });

  it('ignores Google clicks while its flow waits', async () => {
    const google = vi.mocked(loginWithGoogle);
    google.mockClear();
    google.mockImplementationOnce(() => new Promise(() => {}));
    render(<Onboarding onDone={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Continue with Google' }));
    const waiting = await screen.findByRole('button', { name: 'Waiting for Google… (click to cancel)' });
    fireEvent.click(waiting);
    expect(google).toHaveBeenCalledTimes(1);
  });

  it('re-authentication goes straight home with the trimmed e-mail and the password as typed', async () => {
    const fetchMock = vi.fn(async () => new Response(JSON.stringify({ access_token: 'new' }), { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    saveConfig({ onboarded: true });
    const onDone = vi.fn();
    render(<Onboarding onDone={onDone} />);
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: ' me@x.test ' } });
    fireEvent.change(screen.getByLabelText('Password', { selector: 'input' }), { target: { value: ' pw ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await waitFor(() => expect(onDone).toHaveBeenCalled());
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(JSON.parse(String(init.body))).toEqual({ email: 'me@x.test', password: ' pw ' });
    expect(loadConfig()).toMatchObject({ token: 'new', email: 'me@x.test', refreshToken: '', userJson: '' });
  });
});
