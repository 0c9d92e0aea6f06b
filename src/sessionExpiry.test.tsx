import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { I18nProvider } from './components/I18nProvider';
import { installFakeShell } from './test/fakeShell';
import { loadConfig, saveConfig } from './utils/config';

const NOT_AUTHENTICATED = () => new Response(JSON.stringify({ detail: 'Not authenticated' }), { status: 401 });

/** The service knows the session at start-up and forgets it afterwards (a restart). */
function serviceThatForgets() {
  let calls = 0;
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => (++calls === 1 ? new Response(JSON.stringify({ email: 'a@b.test' })) : NOT_AUTHENTICATED())),
  );
}

afterEach(() => vi.unstubAllGlobals());

describe('a session the service forgot', () => {
  it.each([
    [
      'the account tab',
      () => fireEvent.click(screen.getByRole('button', { name: 'Settings' })),
    ],
    [
      'the wizard start',
      () => {
        fireEvent.click(screen.getAllByRole('button', { name: /Start interview/ })[0]);
        fireEvent.change(screen.getByPlaceholderText('Senior Backend Engineer'), { target: { value: 'SRE' } });
        fireEvent.click(screen.getByRole('button', { name: /Continue/ }));
        fireEvent.click(screen.getByRole('button', { name: /Continue/ }));
        fireEvent.click(screen.getByRole('button', { name: 'Start interview' }));
      },
    ],
  ])('sends the user to sign in again from %s', async (_, act) => {
    installFakeShell({ asr_set_mode: () => null }, 'main');
    serviceThatForgets();
    saveConfig({ token: 'tok', onboarded: true, email: 'a@b.test', theme: 'light' });
    render(
      <I18nProvider>
        <App />
      </I18nProvider>,
    );
    await screen.findByRole('button', { name: 'Settings' });
    act();
    await screen.findByRole('heading', { name: 'Welcome to Quorvenith' });
    expect(screen.queryByText('Not authenticated')).toBeNull();
    expect(loadConfig()).toMatchObject({ token: '', onboarded: true, theme: 'light' });
  });
});
