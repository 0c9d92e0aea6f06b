import { useRef, useState, type ChangeEvent } from 'react';
import { useI18n } from '../../components/I18nProvider';
import { IconArrowLeft, IconArrowRight } from '../../components/icons';
import { INTERVIEW_TYPE_INTERVIEWER } from '../../utils/interviewType';
import { errorText } from '../../utils/shell';
import { classifyResume, readResume, RESUME_ACCEPT } from './resumeFile';
import type { WizardFields } from './startSession';

interface Props {
  fields: WizardFields;
  update: (patch: Partial<WizardFields>) => void;
  onBack: () => void;
  onContinue: () => void;
}

export function ResumeStep({ fields, update, onBack, onContinue }: Props) {
  const { t } = useI18n();
  const interviewer = fields.mode === INTERVIEW_TYPE_INTERVIEWER;
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState('');
  // The browser's own picker labels are in the browser's language, so the picker is drawn here.
  const [chosen, setChosen] = useState('');
  const fileRef = useRef<HTMLInputElement>(null);

  const choose = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    // Reset so that choosing the same file again reads it again.
    e.target.value = '';
    if (!file) return;
    setChosen(file.name);
    setError('');
    const verdict = classifyResume(file);
    if ('error' in verdict) {
      setError(verdict.error);
      return;
    }
    setUploading(true);
    try {
      const resume = await readResume(file, verdict.kind);
      update({ resumeName: resume.name, resumeText: resume.text });
    } catch (err) {
      setError(errorText(err) || 'Failed to upload resume.');
    } finally {
      setUploading(false);
    }
  };

  const next = () => {
    if (fields.resumeText.trim() === '') update({ resumeText: '', resumeName: '', rememberResume: false });
    onContinue();
  };

  return (
    <>
      <h1>{t(interviewer ? 'Candidate profile' : 'Your resume or CV')}</h1>
      <p className="qv-muted">
        {t(
          interviewer
            ? "Add the candidate's name and, optionally, a resume so the AI can answer with realistic, specific experience."
            : 'Optional but recommended - lets the AI cite your real experience.',
        )}
      </p>
      <div className="qv-col">
        {interviewer && (
          <div className="qv-field">
            <label htmlFor="qv-candidate-name">{t('Candidate name (optional)')}</label>
            <input
              id="qv-candidate-name"
              placeholder="Alex"
              autoFocus
              value={fields.candidateName}
              onChange={(e) => update({ candidateName: e.target.value })}
            />
          </div>
        )}
        <div className="qv-field">
          <label htmlFor="qv-resume-file">{t('Upload (.txt / .md / .pdf / .docx)')}</label>
          <input
            id="qv-resume-file"
            ref={fileRef}
            type="file"
            hidden
            accept={RESUME_ACCEPT}
            disabled={uploading}
            onChange={(e) => void choose(e)}
          />
          <div className="qv-file-picker">
            <button type="button" disabled={uploading} onClick={() => fileRef.current?.click()}>
              {t('Choose file')}
            </button>
            <span className={chosen ? 'qv-file-name' : 'qv-file-name qv-muted'}>{chosen || t('No file selected')}</span>
          </div>
          {uploading ? (
            <span className="hint">{t('Uploading...')}</span>
          ) : (
            fields.resumeName && (
              <span className="hint">
                {t('Loaded: {name} ({count} chars)', { name: fields.resumeName, count: fields.resumeText.length })}
              </span>
            )
          )}
          {error && (
            <div className="qv-toast error" role="alert" dir="auto">
              {error}
            </div>
          )}
        </div>
        <div className="qv-field">
          <label htmlFor="qv-resume-text">{t('...or paste resume text')}</label>
          <textarea
            id="qv-resume-text"
            rows={8}
            placeholder={t('Paste resume text...')}
            value={fields.resumeText}
            onChange={(e) => update({ resumeText: e.target.value })}
          />
        </div>
        <label className="qv-checkbox">
          <input
            type="checkbox"
            checked={fields.rememberResume}
            onChange={(e) => update({ rememberResume: e.target.checked })}
          />
          {t('Remember this resume for next time')}
        </label>
      </div>
      <div className="qv-actions">
        <button type="button" className="ghost" onClick={onBack}>
          <IconArrowLeft size={14} />
          {t('Back')}
        </button>
        <button type="button" className="primary" onClick={next}>
          {t('Continue')}
          <IconArrowRight size={14} />
        </button>
      </div>
    </>
  );
}
