import type { ComponentType } from 'react';
import { useI18n } from '../../components/I18nProvider';
import { IconMonitor, IconMoon, IconSun, type IconProps } from '../../components/icons';
import { runsOnLinux } from '../../utils/platform';
import type { ThemePreference } from '../../utils/theme';

const CHOICES: ReadonlyArray<[ThemePreference, string, string, ComponentType<IconProps>]> = [
  ['dark', 'Dark', 'Focused', IconMoon],
  ['light', 'Light', 'Daylight', IconSun],
  ['system', 'System', 'macOS', IconMonitor],
];

export function AppearanceTab({ theme, onThemeChange }: { theme: ThemePreference; onThemeChange: (t: ThemePreference) => void }) {
  const { t } = useI18n();
  const heading = t('Appearance');
  return (
    <>
      <h2>{heading}</h2>
      <div className="qv-theme-options" role="radiogroup" aria-label={heading}>
        {CHOICES.map(([id, label, detail, Icon]) => (
          <button
            key={id}
            type="button"
            role="radio"
            aria-checked={theme === id}
            className={`qv-theme-option${theme === id ? ' active' : ''}`}
            onClick={() => onThemeChange(id)}
          >
            <Icon size={16} />
            <span className="copy">
              <span className="label">{t(label)}</span>
              <span className="detail">{id === 'system' && runsOnLinux() ? 'Linux' : t(detail)}</span>
            </span>
          </button>
        ))}
      </div>
    </>
  );
}
