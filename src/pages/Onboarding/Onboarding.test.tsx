import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../components/I18nProvider';
import { fail, installFakeShell } from '../../test/fakeShell';
import type { FakeAnswer } from '../../test/fakeShellBridge.mjs';
import { translate } from '../../utils/i18n';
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

describe('what the onboarding says leaves the computer', () => {
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  const ON_DEVICE =
    'English speech is recognised on your computer: no audio of English sessions leaves it, unless on-device recognition fails to start. Sessions in other languages send their audio to the Quorvenith service to be recognised.';
  const ONCE_INSTALLED =
    'English speech is recognised on your computer once its speech model is installed; no audio of those sessions leaves it, unless on-device recognition fails to start. Without the model, and in other languages, sessions send their audio to the Quorvenith service to be recognised.';
  const TO_SERVICE = 'Sessions send their audio to the Quorvenith service to be recognised.';
  const status = (capable: boolean, downloaded: boolean) => () => ({
    mode: 'auto',
    capable,
    models: [{ language: 'en', downloaded, bytes: 0 }],
  });

  async function signInAsNewUser(userAgent: string, asrStatus: FakeAnswer, ui?: (page: ReactNode) => ReactNode) {
    vi.spyOn(window.navigator, 'userAgent', 'get').mockReturnValue(userAgent);
    const shell = installFakeShell(
      { asr_set_mode: () => null, asr_status: asrStatus, start_audio_capture: () => null, stop_audio_capture: () => null },
      'main',
    );
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ access_token: 'tok' }))));
    const page = <Onboarding onDone={() => {}} />;
    render(ui ? ui(page) : page);
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.test' } });
    fireEvent.change(screen.getByLabelText('Password', { selector: 'input' }), { target: { value: 'pw' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByRole('heading', { name: 'Never blank out in an interview again.' });
    return shell;
  }

  const toPermissions = () => fireEvent.click(screen.getByRole('button', { name: 'Get started' }));

  it.each<[string, FakeAnswer, string, string]>([
    ['the English model installed', status(true, true), 'auto', ON_DEVICE],
    ['the English model not yet installed', status(true, false), 'auto', ONCE_INSTALLED],
    ['the cloud speech path chosen', status(true, true), 'cloud', TO_SERVICE],
    ['hardware that cannot run the model', status(false, false), 'auto', TO_SERVICE],
    ['no speech status', fail('no speech state'), 'auto', TO_SERVICE],
  ])('on Linux with %s', async (_name, asrStatus, mode, sentence) => {
    localStorage.setItem('asr.mode', mode);
    await signInAsNewUser(LINUX, asrStatus);
    expect(await screen.findByText(sentence)).toBeInTheDocument();
    expect(document.body).not.toHaveTextContent('no audio leaves your computer');
    toPermissions();
    await screen.findByRole('button', { name: 'Continue' });
    expect(screen.getByText(`We never record video. ${sentence}`)).toBeInTheDocument();
    expect(document.body).not.toHaveTextContent('upload raw audio');
  });

  it('on Linux speaks the interface language', async () => {
    saveConfig({ uiLanguage: 'de' });
    await signInAsNewUser(LINUX, status(true, false), (page) => <I18nProvider>{page}</I18nProvider>);
    const german = translate('de', ONCE_INSTALLED);
    expect(await screen.findByText(german)).toBeInTheDocument();
    toPermissions();
    await screen.findByRole('button', { name: 'Continue' });
    expect(screen.getByText(`${translate('de', 'We never record video.')} ${german}`)).toBeInTheDocument();
  });

  it('on macOS keeps its texts and asks nothing about speech', async () => {
    const shell = await signInAsNewUser(MAC, status(true, false));
    expect(screen.getByText('On-device speech recognition (no audio leaves your Mac)')).toBeInTheDocument();
    toPermissions();
    const paragraph = (await screen.findByText(/Quorvenith needs to read what you hear/)).closest('p');
    expect(paragraph).toHaveTextContent('Mode). We never record video or upload raw audio. macOS will now ask');
    expect(shell.calls.map((c) => c.cmd)).toEqual([]);
  });
});
