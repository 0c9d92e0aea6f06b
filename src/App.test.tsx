import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { I18nProvider } from './components/I18nProvider';
import { installFakeShell } from './test/fakeShell';
import { loadConfig, saveConfig } from './utils/config';
import { signedInSize } from './windowSizing';

function renderApp() {
  render(
    <I18nProvider>
      <App />
    </I18nProvider>,
  );
}

function meAnswers(response: () => Response | Promise<Response>) {
  const fetchMock = vi.fn(async (_url: string) => response());
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

afterEach(() => vi.unstubAllGlobals());

describe('signed-in window size', () => {
  it.each([
    [{ width: 2880, height: 1800, scaleFactor: 2 }, { width: 1152, height: 810 }],
    [{ width: 1920, height: 1080, scaleFactor: 0 }, { width: 1536, height: 972 }],
    [{ width: 1366, height: 769, scaleFactor: 1 }, { width: 1093, height: 692 }],
    // A panel's strip is not the window's to take.
    [
      { width: 1024, height: 600, scaleFactor: 1, workArea: { x: 0, y: 0, width: 1024, height: 568 } },
      { width: 819, height: 511 },
    ],
    [
      { width: 2560, height: 1440, scaleFactor: 2, workArea: { x: 96, y: 0, width: 2464, height: 1440 } },
      { width: 986, height: 648 },
    ],
  ])('%j gives %j', (monitor, size) => expect(signedInSize(monitor)).toEqual(size));
});

describe('App', () => {
  it('starts on the onboarding pages when a token is stored but onboarding never finished', async () => {
    const shell = installFakeShell({}, 'main');
    const fetchMock = meAnswers(() => new Response('{}'));
    saveConfig({ token: 'tok', onboarded: false });
    renderApp();
    expect(await screen.findByRole('heading', { name: 'Welcome to Quorvenith' })).toBeInTheDocument();
    await waitFor(() => expect(shell.windowCalls).toEqual(['setSize(720,670)', 'center', 'show']));
    // No session check; the update check may have run meanwhile.
    expect(fetchMock.mock.calls.map(([url]) => url)).not.toContain('https://api.quorvenith.com/auth/me');
  });

  it('a 401 at start signs out, keeping onboarding, theme and interface language', async () => {
    installFakeShell({}, 'main');
    meAnswers(() => new Response(JSON.stringify({ detail: 'Not authenticated' }), { status: 401 }));
    saveConfig({ token: 'tok', onboarded: true, theme: 'light', uiLanguage: 'ja', jobTitle: 'T' });
    renderApp();
    await screen.findByRole('heading', { name: 'Welcome to Quorvenith' });
    expect(loadConfig()).toMatchObject({ token: '', jobTitle: '', onboarded: true, theme: 'light', uiLanguage: 'ja' });
  });

  it.each([
    ['the service answers', () => new Response(JSON.stringify({ email: 'a@b.test' }))],
    ['another status', () => new Response('oops', { status: 500 })],
    ['no network', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('goes home with the stored token when %s', async (_name, response) => {
    const shell = installFakeShell({}, 'main');
    const fetchMock = meAnswers(response);
    saveConfig({ token: 'tok', onboarded: true });
    renderApp();
    expect(screen.getByText('Checking session...')).toBeInTheDocument();
    await screen.findByRole('button', { name: /Candidate mode/ });
    expect(fetchMock.mock.calls[0][0]).toBe('https://api.quorvenith.com/auth/me');
    expect(loadConfig().token).toBe('tok');
    await waitFor(() => expect(shell.windowCalls).toEqual(['setSize(1152,810)', 'center', 'show']));
  });

  it('moving between home, wizard and settings never resizes; the system theme applies at once', async () => {
    const shell = installFakeShell({ asr_set_mode: () => null }, 'main');
    meAnswers(() => new Response(JSON.stringify({ email: 'a@b.test' })));
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query === '(prefers-color-scheme: light)',
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    saveConfig({ token: 'tok', onboarded: true, theme: 'dark' });
    renderApp();
    fireEvent.click(await screen.findByRole('button', { name: /Interviewer mode/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Settings' }));
    fireEvent.click(await screen.findByRole('tab', { name: 'Appearance' }));
    fireEvent.click(screen.getByRole('radio', { name: /System/ }));
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(document.documentElement.dataset.themePreference).toBe('system');
    expect(loadConfig().theme).toBe('system');
    fireEvent.click(screen.getByRole('button', { name: /Back/ }));
    await screen.findByRole('button', { name: /Candidate mode/ });
    expect(shell.windowCalls).toEqual(['setSize(1152,810)', 'center', 'show']);
  });

  it.each([
    ['main', () => screen.getByRole('heading', { name: 'Welcome to Quorvenith' })],
    ['copilot', () => screen.getByTitle('Start')],
  ])('the %s window draws its first page in its first render once that page is preloaded', async (label, page) => {
    installFakeShell({}, label);
    meAnswers(() => new Response('{}'));
    vi.resetModules();
    const fresh = await import('./App');
    const { I18nProvider: FreshProvider } = await import('./components/I18nProvider');
    await fresh.preloadFirstPage();
    render(
      <FreshProvider>
        <fresh.App />
      </FreshProvider>,
    );
    expect(page()).toBeInTheDocument();
  });

  it('the copilot window shows only the overlay: no session check, sizing or update check; it asks to be shown', async () => {
    const shell = installFakeShell({}, 'copilot');
    const fetchMock = meAnswers(() => new Response('{}'));
    saveConfig({ token: 'tok', onboarded: true });
    renderApp();
    expect(await screen.findByTitle('Start')).toBeInTheDocument();
    expect(screen.queryByText('Checking session...')).toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(shell.windowCalls.filter((c) => c.startsWith('setSize') || c === 'center')).toEqual([]);
    await waitFor(() => expect(shell.windowCalls.filter((c) => c === 'show')).toEqual(['show']));
  });
});
