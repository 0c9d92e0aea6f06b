import { useI18n } from '../../components/I18nProvider';
import { IconArrowRight, IconSettings } from '../../components/icons';
import { TopBar } from '../../components/TopBar';
import { INTERVIEW_TYPE_CANDIDATE, INTERVIEW_TYPE_INTERVIEWER } from '../../utils/interviewType';
import type { SettingsTab } from '../Settings/Settings';

export interface HomeProps {
  onStartSession: (mode: number) => void;
  onOpenSettings: (tab?: SettingsTab) => void;
}

const TILES = [
  {
    mode: INTERVIEW_TYPE_CANDIDATE,
    title: 'Candidate mode',
    sub: 'AI plays the interviewer and asks role-specific questions.',
  },
  {
    mode: INTERVIEW_TYPE_INTERVIEWER,
    title: 'Interviewer mode',
    sub: "AI plays the candidate and answers the interviewer's questions captured from system audio.",
  },
];

/** The two interview modes; each opens the new-session wizard. */
export function Home({ onStartSession, onOpenSettings }: HomeProps) {
  const { t } = useI18n();
  return (
    <div className="qv-app-bg">
      <TopBar
        right={
          <button type="button" className="ghost" title={t('Settings')} aria-label={t('Settings')} onClick={() => onOpenSettings('account')}>
            <IconSettings size={16} />
          </button>
        }
      />
      <div className="qv-page qv-home-page">
        <div className="qv-home-mode-grid">
          {TILES.map((tile, i) => (
            <button
              key={tile.mode}
              type="button"
              className="qv-tile hero qv-fade-in"
              style={{ animationDelay: `${i * 60}ms`, animationFillMode: 'backwards' }}
              onClick={() => onStartSession(tile.mode)}
            >
              <span className="title">{t(tile.title)}</span>
              <span className="sub">{t(tile.sub)}</span>
              <span className="qv-tile-cta">
                {t('Start interview')} <IconArrowRight size={14} />
              </span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
