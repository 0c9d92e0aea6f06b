import { useI18n } from '../../components/I18nProvider';
import { CAPTURE_EXCLUSION_UNAVAILABLE, captureExclusionAvailable } from '../../utils/captureExclusion';
import { shortcutText } from '../../utils/platform';

export function StealthTab() {
  const { t } = useI18n();
  // Where the window cannot be kept out of capture, the page makes no such claim.
  const excluded = captureExclusionAvailable();
  return (
    <>
      <h2>{t('Stealth')}</h2>
      {excluded ? (
        <p className="qv-muted">
          {t(
            'The Copilot window is hidden from screen sharing and recording at all times. This is enforced and cannot be disabled accidentally.',
          )}
        </p>
      ) : (
        <p className="qv-warning">{t(CAPTURE_EXCLUSION_UNAVAILABLE)}</p>
      )}
      <ul className="qv-settings-list">
        {excluded && <li>{t('Invisible to Zoom, Google Meet, Microsoft Teams screen share')}</li>}
        {excluded && <li>{t('Invisible to OBS, QuickTime, screenshot tools')}</li>}
        <li>{t('Always-on-top so it stays in your peripheral vision')}</li>
        <li>
          {t('Tip: press')} <kbd className="qv-kbd">{shortcutText('⌘ H', 'Ctrl H')}</kbd>{' '}
          {t('to hide the window instantly (works any time it has focus).')}
        </li>
      </ul>
    </>
  );
}
