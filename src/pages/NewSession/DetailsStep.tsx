import { useI18n } from '../../components/I18nProvider';
import { IconArrowRight } from '../../components/icons';
import { INTERVIEW_TYPE_INTERVIEWER } from '../../utils/interviewType';
import { normalizeSpeechLanguage, SPEECH_LANGUAGES } from '../../utils/speechLanguages';
import type { WizardFields } from './startSession';

interface Props {
  fields: WizardFields;
  update: (patch: Partial<WizardFields>) => void;
  onContinue: () => void;
}

export function DetailsStep({ fields, update, onContinue }: Props) {
  const { t } = useI18n();
  const interviewer = fields.mode === INTERVIEW_TYPE_INTERVIEWER;

  const company = (
    <div className="qv-field">
      <label htmlFor="qv-company">{t('Company (optional)')}</label>
      <input id="qv-company" placeholder="Google" value={fields.company} onChange={(e) => update({ company: e.target.value })} />
    </div>
  );
  const title = (
    <div className="qv-field">
      <label htmlFor="qv-job-title">{t(interviewer ? 'Target role *' : 'Job title *')}</label>
      <input
        id="qv-job-title"
        placeholder="Senior Backend Engineer"
        autoFocus
        value={fields.jobTitle}
        onChange={(e) => update({ jobTitle: e.target.value })}
      />
    </div>
  );
  const language = (
    <div className="qv-row qv-speech-language">
      <label htmlFor="qv-speech-language">{t('Speech language')}</label>
      <select
        id="qv-speech-language"
        value={fields.language}
        onChange={(e) => update({ language: normalizeSpeechLanguage(e.target.value) })}
      >
        {SPEECH_LANGUAGES.map((l) => (
          <option key={l.code} value={l.code}>
            {l.code === 'en' ? l.label : t(l.label)}
          </option>
        ))}
      </select>
    </div>
  );

  return (
    <>
      <h1>{t(interviewer ? 'Interview setup' : 'About the role')}</h1>
      <p className="qv-muted">
        {t(
          interviewer
            ? 'Set the target role, company, and speech language for this interviewer session.'
            : 'Used to tailor AI suggestions. Job description is optional but improves quality.',
        )}
      </p>
      <div className="qv-col">
        {interviewer ? (
          <>
            {title}
            {company}
          </>
        ) : (
          <>
            {company}
            {title}
            <div className="qv-field">
              <label htmlFor="qv-job-description">{t('Job description (paste from LinkedIn / careers page)')}</label>
              <textarea
                id="qv-job-description"
                rows={6}
                placeholder={t('Paste the JD here...')}
                value={fields.jobDescription}
                onChange={(e) => update({ jobDescription: e.target.value })}
              />
            </div>
          </>
        )}
        {language}
      </div>
      <div className="qv-actions">
        <span />
        <button type="button" className="primary" disabled={fields.jobTitle.trim() === ''} onClick={onContinue}>
          {t('Continue')}
          <IconArrowRight size={14} />
        </button>
      </div>
    </>
  );
}
