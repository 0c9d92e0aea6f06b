import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from './components/I18nProvider';
import { Copilot } from './pages/Copilot/Copilot';
import { captureFailureText } from './pages/Copilot/texts';
import { Onboarding } from './pages/Onboarding/Onboarding';
import { Settings, type SettingsTab } from './pages/Settings/Settings';
import { installFakeShell } from './test/fakeShell';

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
type Platform = 'mac' | 'linux';

function runOn(platform: Platform) {
  vi.spyOn(window.navigator, 'userAgent', 'get').mockReturnValue(platform === 'mac' ? MAC : LINUX);
}

const pageText = () => document.body.textContent ?? '';

function expectText(shown: string[], notShown: string[]) {
  const text = pageText();
  for (const s of shown) expect(text).toContain(s);
  for (const s of notShown) expect(text).not.toContain(s);
}

afterEach(() => vi.unstubAllGlobals());

describe('settings texts by platform', () => {
  it.each<[Platform, SettingsTab, string[], string[]]>([
    [
      'mac',
      'stealth',
      ['hidden from screen sharing and recording at all times', 'Invisible to Zoom', 'Invisible to OBS', '⌘ H'],
      ['On Linux', 'Ctrl'],
    ],
    [
      'linux',
      'stealth',
      ['On Linux the overlay cannot be hidden', 'Always-on-top', 'Ctrl H'],
      ['Invisible to', 'at all times', '⌘'],
    ],
    ['mac', 'speech', ['keep audio on your Mac'], ['your computer']],
    ['linux', 'speech', ['keep audio on your computer'], ['Mac']],
    ['mac', 'appearance', ['macOS'], ['Linux']],
    ['linux', 'appearance', ['Linux'], ['macOS']],
  ])('on %s the %s tab', async (platform, tab, shown, notShown) => {
    runOn(platform);
    installFakeShell({ asr_set_mode: () => null, asr_status: () => ({ mode: 'auto', capable: true, models: [] }) }, 'main');
    render(
      <I18nProvider>
        <Settings initialTab={tab} theme="dark" onThemeChange={() => {}} onBack={() => {}} onSignOut={() => {}} />
      </I18nProvider>,
    );
    await screen.findByRole('tabpanel');
    expectText(shown, notShown);
  });
});

describe('onboarding texts by platform', () => {
  it.each<[Platform, string[], string[], string[], string[]]>([
    [
      'mac',
      ['invisible to screen sharing', 'Hidden from Zoom / Meet / OBS screen capture', 'no audio leaves your Mac'],
      ['On Linux'],
      ['macOS will now ask you to allow Screen Recording', 'System Settings → Privacy & Security'],
      ['sound settings'],
    ],
    [
      'linux',
      ['On Linux the overlay cannot be hidden'],
      ['invisible to', 'Hidden from', 'Mac', 'no audio leaves your computer'],
      ['sound settings', 'We never record video.'],
      ['macOS', 'System Settings', 'Screen Recording', 'upload raw audio'],
    ],
  ])('on %s the welcome and permission steps', async (platform, welcome, notWelcome, permissions, notPermissions) => {
    runOn(platform);
    installFakeShell({ start_audio_capture: () => null, stop_audio_capture: () => null }, 'main');
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ access_token: 'tok' }))));
    render(<Onboarding onDone={() => {}} />);
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.test' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByRole('heading', { name: 'Never blank out in an interview again.' });
    expectText(welcome, notWelcome);
    fireEvent.click(screen.getByRole('button', { name: 'Get started' }));
    await screen.findByRole('button', { name: 'Continue' });
    expectText(permissions, notPermissions);
  });
});

describe('overlay texts by platform', () => {
  it.each<[Platform, 'mic' | 'system', string]>([
    ['mac', 'mic', 'no device. Grant Microphone permission in System Settings → Privacy & Security.'],
    ['mac', 'system', 'no device. Grant Screen Recording permission in System Settings → Privacy & Security.'],
    ['linux', 'mic', "no device. Check that a microphone is connected and selected as the input in your system's sound settings."],
    ['linux', 'system', "no device. Check that a sound output is selected in your system's sound settings: its monitor carries the system audio."],
  ])('on %s a failed %s capture reads', (platform, source, text) => {
    runOn(platform);
    expect(captureFailureText('no device', source)).toEqual([text, false]);
  });

  it.each<[Platform, string[]]>([
    ['mac', ['Analyze screenshot (⌘⇧S)', 'Unpin (⌘L)', 'Hide (⌘H)']],
    ['linux', ['Analyze screenshot (Ctrl+Shift+S)', 'Unpin (Ctrl+L)', 'Hide (Ctrl+H)']],
  ])('on %s the shortcut hints read', (platform, titles) => {
    runOn(platform);
    installFakeShell({});
    render(<Copilot />);
    for (const title of titles) expect(screen.getByTitle(title)).toBeInTheDocument();
  });
});
