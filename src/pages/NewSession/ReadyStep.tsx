import type { ReactNode } from 'react';
import { useI18n } from '../../components/I18nProvider';
import { IconArrowLeft, IconArrowRight } from '../../components/icons';
import { ProgressBar } from '../../components/ProgressBar';
import type { DownloadProgress } from '../../utils/asr';
import { INTERVIEW_TYPE_INTERVIEWER } from '../../utils/interviewType';
import { AUDIO_TO_SERVICE_AFTER_FAILED_DOWNLOAD } from '../../utils/modelDownload';
import { runsOnLinux } from '../../utils/platform';
import { speechLanguageLabel } from '../../utils/speechLanguages';
import type { WizardFields } from './startSession';

interface Props {
  fields: WizardFields;
  busy: boolean;
  stage: string;
  error: string;
  progress: DownloadProgress | null;
  onBack: () => void;
  onStart: () => void;
  /** Set while a shown failure must be acknowledged before the session opens. */
  onContinue?: () => void;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="qv-summary-row">
      <span className="label">{label}</span>
      <span className="value">{children}</span>
    </div>
  );
}

export function ReadyStep({ fields, busy, stage, error, progress, onBack, onStart, onContinue }: Props) {
  const { t } = useI18n();
  const interviewer = fields.mode === INTERVIEW_TYPE_INTERVIEWER;
  const role = fields.company ? `${fields.jobTitle} · ${fields.company}` : fields.jobTitle;
  const resume = !fields.resumeText ? '—' : fields.resumeName || `${fields.resumeText.length} chars`;

  return (
    <>
      <h1>{t('Ready to go')}</h1>
      <div className="qv-summary">
        <Row label={t('Mode')}>{t(interviewer ? 'Interviewer mode' : 'Candidate mode')}</Row>
        {interviewer && fields.candidateName && <Row label={t('Candidate')}>{fields.candidateName}</Row>}
        <Row label={t(interviewer ? 'Target role' : 'Role')}>{role}</Row>
        <Row label={t('Language')}>{t(speechLanguageLabel(fields.language))}</Row>
        {!interviewer && (
          <Row label={t('JD')}>{fields.jobDescription ? `${fields.jobDescription.length} chars` : '—'}</Row>
        )}
        <Row label={t('Resume')}>{resume}</Row>
      </div>
      {error ? (
        <div className="qv-toast error" role="alert" dir="auto">
          {error}
        </div>
      ) : (
        stage && (
          <div className="qv-toast info" role="status">
            {t(stage)}
          </div>
        )
      )}
      {onContinue && runsOnLinux() && (
        <div className="qv-toast warn" role="note" dir="auto">
          {t(AUDIO_TO_SERVICE_AFTER_FAILED_DOWNLOAD)}
        </div>
      )}
      {progress && <ProgressBar progress={progress} />}
      <div className="qv-actions">
        <button type="button" className="ghost" disabled={busy} onClick={onBack}>
          <IconArrowLeft size={14} />
          {t('Back')}
        </button>
        {onContinue ? (
          <button type="button" className="primary" onClick={onContinue}>
            {t('Continue')}
            <IconArrowRight size={14} />
          </button>
        ) : (
          <button type="button" className="primary" disabled={busy} onClick={onStart}>
            {busy ? t('Starting...') : t('Start interview button')}
          </button>
        )}
      </div>
    </>
  );
}
