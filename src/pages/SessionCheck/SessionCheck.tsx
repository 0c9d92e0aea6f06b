import { useI18n } from '../../components/I18nProvider';

/** Shown while the stored sign-in is checked with the service. */
export function SessionCheck() {
  const { t } = useI18n();
  return (
    <div className="qv-app-bg">
      <div className="qv-page">
        <div className="qv-session-check">
          <div className="qv-card">
            <h1>{t('Checking session...')}</h1>
            <p>{t('Verifying your sign-in before opening Quorvenith.')}</p>
          </div>
        </div>
      </div>
    </div>
  );
}
