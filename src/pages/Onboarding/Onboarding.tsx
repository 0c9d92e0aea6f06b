import { useState, type ReactNode } from 'react';
import { IconArrowLeft } from '../../components/icons';
import { Stepper } from '../../components/Stepper';
import { loadConfig, saveConfig } from '../../utils/config';
import { ignoreFailure, invoke } from '../../utils/shell';
import { SignIn } from './SignIn';
import { CAPTURE_EXCLUSION_UNAVAILABLE, captureExclusionAvailable } from '../../utils/captureExclusion';
import { runsOnLinux } from '../../utils/platform';
import { useI18n } from '../../components/I18nProvider';
import { AUDIO_DESTINATION_TEXTS, NO_VIDEO_TEXT } from '../../utils/audioDestination';
import { useAudioDestination } from './useAudioDestination';

const STEPS = ['Sign in', 'Welcome', 'Permissions'];

type Step = 1 | 2 | 3;

// The onboarding pages are English only: they read left to right in every interface language.
function StepFrame({ step, children }: { step: Step; children: ReactNode }) {
  return (
    <div className="qv-app-bg" dir="ltr">
      <header className="qv-topbar">
        <div className="brand">Quorvenith</div>
        <span className="qv-onboarding-position tabular">{step} / 3</span>
      </header>
      <div className="qv-page">
        <div className="qv-onboarding">
          <Stepper labels={STEPS} current={step} />
          <div className="qv-card qv-fade-in">{children}</div>
        </div>
      </div>
    </div>
  );
}

/** Sign-in, then on first use a welcome and the capture-permission step. */
export function Onboarding({ onDone }: { onDone: () => void }) {
  const [step, setStep] = useState<Step>(1);
  const [probing, setProbing] = useState(false);
  const { t } = useI18n();
  const linux = runsOnLinux();
  // What leaves the computer depends on this machine on Linux; those texts follow the interface language.
  const destination = useAudioDestination(linux && step > 1);
  const destinationText = destination && t(AUDIO_DESTINATION_TEXTS[destination]);

  const finish = () => {
    saveConfig({ ...loadConfig(), onboarded: true });
    onDone();
  };

  const signedIn = () => {
    if (loadConfig().onboarded) finish();
    else setStep(2);
  };

  // Starting a system-audio capture makes the system ask for the screen-recording permission.
  const probe = async () => {
    setProbing(true);
    await ignoreFailure(() => invoke('start_audio_capture', { source: 'system' }));
    await ignoreFailure(() => invoke('stop_audio_capture'));
    setProbing(false);
    finish();
  };

  if (step === 1) {
    return (
      <div className="qv-app-bg qv-signin-bg" dir="ltr">
        <div className="qv-page">
          <SignIn onSignedIn={signedIn} />
        </div>
      </div>
    );
  }

  if (step === 2) {
    const excluded = captureExclusionAvailable();
    return (
      <StepFrame step={2}>
        <h1>Never blank out in an interview again.</h1>
        <p className="qv-muted">
          {excluded
            ? "Quorvenith listens to your interviewer in real time and shows AI-suggested answers in a stealth window that's invisible to screen sharing and recording."
            : 'Quorvenith listens to your interviewer in real time and shows AI-suggested answers in a small window that stays above your other windows.'}
        </p>
        <ul className="qv-muted qv-onboarding-list">
          {excluded && <li>Hidden from Zoom / Meet / OBS screen capture</li>}
          {linux ? (
            destinationText && <li dir="auto">{destinationText}</li>
          ) : (
            <li>On-device speech recognition (no audio leaves your Mac)</li>
          )}
          <li>Tailored to your resume and the job description</li>
        </ul>
        {!excluded && <p className="qv-warning">{CAPTURE_EXCLUSION_UNAVAILABLE}</p>}
        <div className="qv-actions">
          <button type="button" className="ghost" onClick={() => setStep(1)}>
            <IconArrowLeft size={14} />
            Back
          </button>
          <button type="button" className="primary" onClick={() => setStep(3)}>
            Get started
          </button>
        </div>
      </StepFrame>
    );
  }

  return (
    <StepFrame step={3}>
      <h1>{linux ? 'About audio capture' : 'About the next permission request'}</h1>
      <p className="qv-muted">
        Quorvenith needs to read what you hear (the interviewer's voice) and optionally your microphone (for Interviewer
        Mode).{' '}
        {linux
          ? 'Linux asks for no permission here: system audio is read from the monitor of your sound output and the microphone from your sound input.'
          : 'We never record video or upload raw audio. macOS will now ask you to allow Screen Recording (used only to capture system audio) and, later, the Microphone.'}
      </p>
      {linux && (
        <p className="qv-muted" dir="auto">
          {t(NO_VIDEO_TEXT)} {destinationText}
        </p>
      )}
      <ul className="qv-muted qv-onboarding-list">
        <li>
          {linux ? (
            <>
              <strong>System audio</strong> — read from the monitor of your default sound output.
            </>
          ) : (
            <>
              <strong>Screen Recording</strong> — required to capture system audio on macOS.
            </>
          )}
        </li>
        <li>
          <strong>Microphone</strong> — only used in Interviewer Mode.
        </li>
      </ul>
      <p className="qv-onboarding-note">
        You can always change these later in{' '}
        <em>{linux ? "your system's sound settings" : 'System Settings → Privacy & Security'}</em>.
      </p>
      <div className="qv-actions">
        <span />
        <button type="button" className="primary" disabled={probing} onClick={() => void probe()}>
          {probing ? 'Continuing…' : 'Continue'}
        </button>
      </div>
    </StepFrame>
  );
}
