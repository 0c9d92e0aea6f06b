import { useEffect, useState } from 'react';
import { ConfirmDownloadDialog } from '../../components/ConfirmDownloadDialog';
import { useI18n } from '../../components/I18nProvider';
import { Stepper } from '../../components/Stepper';
import { TopBar } from '../../components/TopBar';
import { createInterview } from '../../utils/api';
import { getMode, getStatus, type DownloadProgress } from '../../utils/asr';
import { loadConfig, saveConfig } from '../../utils/config';
import { INTERVIEW_TYPE_INTERVIEWER } from '../../utils/interviewType';
import { downloadModelWithProgress } from '../../utils/modelDownload';
import { errorText } from '../../utils/shell';
import { DetailsStep } from './DetailsStep';
import { ReadyStep } from './ReadyStep';
import { ResumeStep } from './ResumeStep';
import { MODEL_SIZE_LABEL, modelKeyOf, normalizeSpeechLanguage } from '../../utils/speechLanguages';
import { buildInterviewDescription, openOverlay, storedJobDescription, type WizardFields } from './startSession';

export interface NewSessionProps {
  initialMode: number;
  onCancel: () => void;
  onSessionReady: () => void;
}

function initialFields(mode: number): WizardFields {
  const c = loadConfig();
  return {
    mode,
    company: c.company,
    candidateName: c.candidateName,
    jobTitle: c.jobTitle,
    jobDescription: c.jobDescription,
    language: normalizeSpeechLanguage(c.language),
    resumeText: c.rememberResume ? c.resumeText : '',
    resumeName: c.rememberResume ? c.resumeName : '',
    rememberResume: c.rememberResume,
  };
}

/** The three-step wizard that prepares a live session and opens the overlay. */
export function NewSession({ initialMode, onCancel, onSessionReady }: NewSessionProps) {
  const { t } = useI18n();
  const [fields, setFields] = useState(() => initialFields(initialMode));
  const [step, setStep] = useState(1);
  const [busy, setBusy] = useState(false);
  const [stage, setStage] = useState('');
  const [error, setError] = useState('');
  const [pendingModel, setPendingModel] = useState<string | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  // A failed download waits for the user to read it before the overlay opens.
  const [downloadFailed, setDownloadFailed] = useState(false);

  useEffect(() => {
    const config = loadConfig();
    const language = normalizeSpeechLanguage(config.language);
    if (config.language !== language) saveConfig({ ...config, language });
  }, []);

  const update = (patch: Partial<WizardFields>) => setFields((f) => ({ ...f, ...patch }));
  const interviewer = fields.mode === INTERVIEW_TYPE_INTERVIEWER;
  const labels = (interviewer ? ['Setup', 'Candidate', 'Ready'] : ['Job', 'Resume', 'Ready']).map((l) => t(l));

  const finishWithOverlay = async () => {
    setStage('Opening Copilot window...');
    try {
      await openOverlay();
      onSessionReady();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
      setStage('');
    }
  };

  const start = async () => {
    setBusy(true);
    setError('');
    saveConfig({
      ...loadConfig(),
      interviewType: fields.mode,
      company: fields.company,
      candidateName: fields.candidateName,
      jobTitle: fields.jobTitle,
      jobDescription: storedJobDescription(fields),
      language: fields.language,
      resumeText: fields.resumeText,
      resumeName: fields.resumeName,
      rememberResume: fields.rememberResume,
    });
    const { token } = loadConfig();
    if (!token) {
      setError('Not signed in. Please restart and sign in.');
      setBusy(false);
      return;
    }
    try {
      setStage('Creating session...');
      const interview = await createInterview(token, {
        job_title: fields.jobTitle,
        job_description: buildInterviewDescription(fields),
        interview_type: fields.mode,
        language: fields.language,
      });
      saveConfig({ ...loadConfig(), interviewId: String(interview.id), jobDescription: storedJobDescription(fields) });

      const key = modelKeyOf(fields.language);
      if (key && getMode() !== 'cloud') {
        setStage('Checking on-device speech model...');
        const status = await getStatus();
        const entry = (status.models ?? []).find((m) => m.language === key);
        if (status.capable && entry && !entry.downloaded) {
          setStage('');
          setPendingModel(key);
          return;
        }
      }
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
      setStage('');
      return;
    }
    await finishWithOverlay();
  };

  const confirmDownload = async () => {
    const key = pendingModel;
    if (!key) return;
    setPendingModel(null);
    setStage('Downloading speech model...');
    try {
      await downloadModelWithProgress(key, setProgress);
    } catch (err) {
      setProgress(null);
      setStage('');
      setError(`Model download failed: ${errorText(err)}.`);
      setDownloadFailed(true);
      return;
    }
    setProgress(null);
    await finishWithOverlay();
  };

  // The session then runs on the cloud path.
  const continueAfterFailedDownload = async () => {
    setDownloadFailed(false);
    setError('');
    await finishWithOverlay();
  };

  const cancelDownload = () => {
    setPendingModel(null);
    setBusy(false);
    setStage('');
  };

  return (
    <div className="qv-app-bg">
      <TopBar
        right={
          <button type="button" className="ghost" onClick={onCancel}>
            {t('Cancel')}
          </button>
        }
      />
      <div className="qv-page qv-new-session-page">
        <div className="qv-new-session-panel">
          <Stepper labels={labels} current={step} />
          <div className="qv-card" key={step}>
            {step === 1 && <DetailsStep fields={fields} update={update} onContinue={() => setStep(2)} />}
            {step === 2 && (
              <ResumeStep fields={fields} update={update} onBack={() => setStep(1)} onContinue={() => setStep(3)} />
            )}
            {step === 3 && (
              <ReadyStep
                fields={fields}
                busy={busy}
                stage={stage}
                error={error}
                progress={progress}
                onBack={() => setStep(2)}
                onStart={() => void start()}
                onContinue={downloadFailed ? () => void continueAfterFailedDownload() : undefined}
              />
            )}
          </div>
        </div>
        <ConfirmDownloadDialog
          open={pendingModel !== null}
          languageLabel={t('English')}
          sizeLabel={MODEL_SIZE_LABEL}
          onConfirm={() => void confirmDownload()}
          onCancel={cancelDownload}
        />
      </div>
    </div>
  );
}
