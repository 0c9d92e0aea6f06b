import { useCallback, useEffect, useState } from 'react';
import { ConfirmDownloadDialog } from '../../components/ConfirmDownloadDialog';
import { useI18n } from '../../components/I18nProvider';
import { ProgressBar } from '../../components/ProgressBar';
import { getStatus, type AsrStatus, type DownloadProgress } from '../../utils/asr';
import { downloadModelWithProgress } from '../../utils/modelDownload';
import { errorText } from '../../utils/shell';
import { runsOnLinux } from '../../utils/platform';
import { MODEL_SIZE_LABEL } from '../../utils/speechLanguages';

function languageName(code: string): string {
  return code === 'en' ? 'English' : code;
}

export function SpeechTab() {
  const { t } = useI18n();
  const [capable, setCapable] = useState(true);
  const [models, setModels] = useState<AsrStatus['models']>([]);
  const [error, setError] = useState('');
  const [asking, setAsking] = useState<string | null>(null);
  const [downloading, setDownloading] = useState<string | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);

  const refresh = useCallback(async () => {
    try {
      const status = await getStatus();
      setCapable(status.capable);
      setModels(status.models ?? []);
    } catch (err) {
      setModels([]);
      setError(errorText(err));
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const download = async (language: string) => {
    setAsking(null);
    setDownloading(language);
    setError('');
    try {
      await downloadModelWithProgress(language, setProgress);
      setProgress(null);
      await refresh();
    } catch (err) {
      setProgress(null);
      setError(errorText(err));
    } finally {
      setDownloading(null);
    }
  };

  return (
    <>
      <h2>{t('Speech recognition')}</h2>
      <p className="qv-muted">
        {t(
          runsOnLinux()
            ? "On-device models keep audio on your computer and reduce latency. Cloud is used automatically when an on-device model isn't available."
            : "On-device models keep audio on your Mac and reduce latency. Cloud is used automatically when an on-device model isn't available.",
        )}
      </p>
      {error && (
        <div className="qv-toast error" role="alert" dir="auto">
          {error}
        </div>
      )}
      {!capable && (
        <div className="qv-toast warn">
          {t("On-device transcription isn't supported on this hardware. Cloud will be used for all sessions.")}
        </div>
      )}
      {models.map((m) => (
        <div className="qv-settings-row qv-model-row" key={m.language}>
          <span className="qv-col qv-model-name">
            <span>{t(languageName(m.language))}</span>
            <span className="qv-muted small">{t(m.downloaded ? 'Installed' : 'Not installed')}</span>
          </span>
          {m.downloaded ? (
            <span className="qv-badge ok">{t('Ready status')}</span>
          ) : (
            <button
              type="button"
              className="primary"
              disabled={downloading === m.language || !capable}
              onClick={() => setAsking(m.language)}
            >
              {downloading === m.language ? t('Downloading...') : t('Download ({sizeLabel})', { sizeLabel: MODEL_SIZE_LABEL })}
            </button>
          )}
        </div>
      ))}
      {progress && <ProgressBar progress={progress} />}
      <ConfirmDownloadDialog
        open={asking !== null}
        languageLabel={t(languageName(asking ?? ''))}
        sizeLabel={MODEL_SIZE_LABEL}
        onConfirm={() => asking && void download(asking)}
        onCancel={() => setAsking(null)}
      />
    </>
  );
}
