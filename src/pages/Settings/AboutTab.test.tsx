import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { I18nProvider } from '../../components/I18nProvider';
import { installFakeShell } from '../../test/fakeShell';
import { saveConfig } from '../../utils/config';
import { AboutTab, SUPPORT_EMAIL } from './AboutTab';

function renderAbout() {
  render(
    <I18nProvider>
      <AboutTab />
    </I18nProvider>,
  );
}

describe('About tab links', () => {
  it.each([
    ['quorvenith.com', 'https://quorvenith.com'],
    [SUPPORT_EMAIL, `mailto:${SUPPORT_EMAIL}`],
    ['Privacy Policy', 'https://quorvenith.com/privacy.html'],
    ['Terms of Service', 'https://quorvenith.com/terms.html'],
  ])('%s opens %s in the browser and never leaves the page', async (name, address) => {
    const shell = installFakeShell({}, 'main');
    renderAbout();
    expect(fireEvent.click(screen.getByRole('link', { name }))).toBe(false);
    await Promise.resolve();
    expect(shell.windowCalls).toEqual([`openUrl(${address})`]);
  });

  it.each([
    ['en', 'Could not open https://quorvenith.com/terms.html.'],
    ['de', 'https://quorvenith.com/terms.html konnte nicht geöffnet werden.'],
  ])('says in %s when the browser cannot be opened', async (uiLanguage, text) => {
    saveConfig({ uiLanguage });
    installFakeShell({}, 'main');
    window.__QV__!.openUrl = () => Promise.reject('open `https://quorvenith.com/terms.html`: Operation not supported');
    renderAbout();
    fireEvent.click(screen.getByRole('link', { name: uiLanguage === 'en' ? 'Terms of Service' : 'Nutzungsbedingungen' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
  });
});
