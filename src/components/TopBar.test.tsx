import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { UI_LANGUAGE_CHANGE_EVENT } from '../utils/i18n';
import { I18nProvider, useI18n } from './I18nProvider';
import { IconPause } from './icons';
import { TopBar } from './TopBar';

function Page() {
  const { t } = useI18n();
  return <TopBar right={<button type="button">{t('Settings')}</button>} />;
}

function renderBar() {
  return render(
    <I18nProvider>
      <Page />
    </I18nProvider>,
  );
}

describe('top bar language menu', () => {
  it('switches the language: relabels, stores, applies and announces it', async () => {
    const user = userEvent.setup();
    const changes: unknown[] = [];
    const onChange = (e: Event) => changes.push((e as CustomEvent).detail);
    window.addEventListener(UI_LANGUAGE_CHANGE_EVENT, onChange);
    renderBar();

    const button = screen.getByRole('button', { name: 'App language' });
    expect(button).toHaveTextContent('EN');
    expect(button).toHaveAttribute('aria-expanded', 'false');
    await user.click(button);
    expect(screen.getByRole('menuitemradio', { name: /English/ })).toHaveAttribute('aria-checked', 'true');
    await user.click(screen.getByRole('menuitemradio', { name: /العربية/ }));

    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByRole('button', { name: 'لغة التطبيق' })).toHaveTextContent('AR');
    expect(screen.getByRole('button', { name: 'الإعدادات' })).toBeInTheDocument();
    expect(localStorage.getItem('qv.uiLanguage')).toBe('ar');
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
    expect(changes).toEqual([{ uiLanguage: 'ar' }]);
    window.removeEventListener(UI_LANGUAGE_CHANGE_EVENT, onChange);
  });

  it.each([
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
    ['a press outside', async (user: ReturnType<typeof userEvent.setup>) => user.click(document.body)],
  ])('closes on %s without changing the language', async (_, act) => {
    const user = userEvent.setup();
    renderBar();
    await user.click(screen.getByRole('button', { name: 'App language' }));
    expect(screen.getByRole('menu', { name: 'App language' })).toBeInTheDocument();
    await act(user);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(localStorage.getItem('qv.uiLanguage')).toBeNull();
  });

  it('starts from the stored language, English for an unknown one', () => {
    localStorage.setItem('qv.uiLanguage', 'fr-CA');
    renderBar();
    expect(screen.getByRole('button', { name: 'App language' })).toHaveTextContent('EN');
  });

  it('outside a provider gives English and fills placeholders into the key', () => {
    const seen = vi.fn();
    function Probe() {
      const { locale, t } = useI18n();
      seen(locale, t('Hello {name}', { name: 'Ana' }));
      return null;
    }
    render(<Probe />);
    expect(seen).toHaveBeenCalledWith('en', 'Hello Ana');
  });
});

describe('icons', () => {
  it('draws at the given size, hidden from assistive technology', () => {
    const { container } = render(<IconPause size={13} className="x" />);
    const svg = container.querySelector('svg')!;
    expect(svg).toHaveAttribute('width', '13');
    expect(svg).toHaveAttribute('height', '13');
    expect(svg).toHaveAttribute('viewBox', '0 0 24 24');
    expect(svg).toHaveAttribute('aria-hidden', 'true');
    expect(svg).toHaveAttribute('fill', 'currentColor');
    expect(svg).toHaveClass('x');
  });
});
