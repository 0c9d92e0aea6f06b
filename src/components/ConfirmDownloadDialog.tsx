import { useI18n } from './I18nProvider';
import { IconClose } from './icons';

export interface ConfirmDownloadDialogProps {
  open: boolean;
  languageLabel: string;
  sizeLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/** Asks before the on-device speech model is downloaded. */
export function ConfirmDownloadDialog({ open, languageLabel, sizeLabel, onConfirm, onCancel }: ConfirmDownloadDialogProps) {
  const { t } = useI18n();
  if (!open) return null;
  const title = t('Download speech model?');
  return (
    <div className="qv-download-backdrop" onClick={onCancel}>
      <div
        className="qv-download-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onClick={(e) => e.stopPropagation()}
      >
        <button type="button" className="qv-download-close" aria-label={t('Cancel')} onClick={onCancel}>
          <IconClose size={14} />
        </button>
        <h2>{title}</h2>
        <p className="text">
          {t(
            'To transcribe your microphone on-device faster, Quorvenith needs to download the {languageLabel} speech recognition model ({sizeLabel}).',
            { languageLabel, sizeLabel },
          )}
        </p>
        <div className="actions">
          <button type="button" className="ghost" onClick={onCancel}>
            {t('Cancel')}
          </button>
          <button type="button" className="primary" onClick={onConfirm}>
            {t('Download ({sizeLabel})', { sizeLabel })}
          </button>
        </div>
      </div>
    </div>
  );
}
