import { useEffect, useRef, useState, type ReactNode } from 'react';
import { getUiLanguageOption, UI_LANGUAGE_OPTIONS } from '../utils/i18n';
import { useI18n } from './I18nProvider';
import { IconChevronDown, IconGlobe } from './icons';

export function TopBar({ right }: { right?: ReactNode }) {
  const { locale, setLocale, t } = useI18n();
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (e: MouseEvent) => {
      if (wrapRef.current && !wrapRef.current.contains(e.target as Node)) setOpen(false);
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onPointerDown);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('mousedown', onPointerDown);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [open]);

  const current = getUiLanguageOption(locale);
  const label = t('App language');

  return (
    <header className="qv-topbar">
      <div className="brand">Quorvenith</div>
      <div className="qv-language-wrap" ref={wrapRef}>
        <button
          type="button"
          className={`qv-language-button${open ? ' open' : ''}`}
          title={label}
          aria-label={label}
          aria-haspopup="menu"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          <IconGlobe size={14} />
          <span className="label">{current.shortLabel}</span>
          <IconChevronDown size={13} className="caret" />
        </button>
        {open && (
          <div className="qv-language-menu" role="menu" aria-label={label}>
            {UI_LANGUAGE_OPTIONS.map((option) => {
              const selected = option.value === current.value;
              return (
                <button
                  key={option.value}
                  type="button"
                  role="menuitemradio"
                  aria-checked={selected}
                  className={selected ? 'active' : undefined}
                  onClick={() => {
                    setLocale(option.value);
                    setOpen(false);
                  }}
                >
                  <span className="label">{option.label}</span>
                  <span className="detail tabular">{option.shortLabel}</span>
                </button>
              );
            })}
          </div>
        )}
      </div>
      {right}
    </header>
  );
}
