import { useEffect, useState } from 'react';
import { useI18n } from '../../components/I18nProvider';
import { IconArrowLeft } from '../../components/icons';
import { TopBar } from '../../components/TopBar';
import type { ThemePreference } from '../../utils/theme';
import { AboutTab } from './AboutTab';
import { AccountTab } from './AccountTab';
import { AppearanceTab } from './AppearanceTab';
import { FeedbackTab } from './FeedbackTab';
import { SpeechTab } from './SpeechTab';
import { StealthTab } from './StealthTab';

export type SettingsTab = 'account' | 'appearance' | 'speech' | 'stealth' | 'feedback' | 'about';

const TABS: ReadonlyArray<[SettingsTab, string]> = [
  ['account', 'Account'],
  ['appearance', 'Appearance'],
  ['speech', 'Speech'],
  ['stealth', 'Stealth'],
  ['feedback', 'Feedback'],
  ['about', 'About'],
];

export interface SettingsProps {
  initialTab?: SettingsTab;
  theme: ThemePreference;
  onThemeChange: (theme: ThemePreference) => void;
  onBack: () => void;
  onSignOut: () => void;
}

export function Settings({ initialTab = 'account', theme, onThemeChange, onBack, onSignOut }: SettingsProps) {
  const { t } = useI18n();
  const [tab, setTab] = useState<SettingsTab>(initialTab);

  useEffect(() => setTab(initialTab), [initialTab]);

  let body;
  switch (tab) {
    case 'appearance':
      body = <AppearanceTab theme={theme} onThemeChange={onThemeChange} />;
      break;
    case 'speech':
      body = <SpeechTab />;
      break;
    case 'stealth':
      body = <StealthTab />;
      break;
    case 'feedback':
      body = <FeedbackTab />;
      break;
    case 'about':
      body = <AboutTab />;
      break;
    default:
      body = <AccountTab onSignOut={onSignOut} />;
  }

  return (
    <div className="qv-app-bg">
      <TopBar
        right={
          <button type="button" className="ghost" onClick={onBack}>
            <IconArrowLeft size={14} />
            {t('Back')}
          </button>
        }
      />
      <div className="qv-page qv-settings-page">
        <div className="qv-settings">
          <nav className="tabs" role="tablist" aria-orientation="vertical">
            {TABS.map(([id, label]) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                className={tab === id ? 'active' : undefined}
                onClick={() => setTab(id)}
              >
                {t(label)}
              </button>
            ))}
          </nav>
          <section className="qv-card" role="tabpanel" key={tab}>
            {body}
          </section>
        </div>
      </div>
    </div>
  );
}
