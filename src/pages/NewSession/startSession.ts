import { INTERVIEW_TYPE_INTERVIEWER } from '../../utils/interviewType';
import { ignoreFailure, invoke, windows } from '../../utils/shell';

export interface WizardFields {
  mode: number;
  company: string;
  candidateName: string;
  jobTitle: string;
  jobDescription: string;
  language: string;
  resumeText: string;
  resumeName: string;
  rememberResume: boolean;
}

/** What the service gets as the interview's description. */
export function buildInterviewDescription(f: WizardFields): string {
  if (f.mode !== INTERVIEW_TYPE_INTERVIEWER) return f.jobDescription;
  const header = [
    f.candidateName ? `Candidate name: ${f.candidateName}` : '',
    f.company ? `Company: ${f.company}` : '',
    f.jobTitle ? `Job title: ${f.jobTitle}` : '',
  ]
    .filter(Boolean)
    .join('\n');
  const resume = f.resumeText ? `Resume:\n${f.resumeText}` : '';
  return [header, resume].filter(Boolean).join('\n\n');
}

/** The job description as stored: empty in interviewer mode. */
export function storedJobDescription(f: WizardFields): string {
  return f.mode === INTERVIEW_TYPE_INTERVIEWER ? '' : f.jobDescription;
}

/** Shows an existing overlay window or has the shell create it, then keeps it out of screen capture. */
export async function openOverlay(): Promise<void> {
  const labels = await windows.allLabels();
  if (labels.includes('copilot')) {
    await windows.show('copilot');
    await windows.focus('copilot');
  } else {
    await invoke('open_copilot_window');
  }
  await ignoreFailure(() => invoke('set_window_capture_excluded', { label: 'copilot', excluded: true }));
}
