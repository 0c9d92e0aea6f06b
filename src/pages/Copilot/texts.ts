import { runsOnLinux } from '../../utils/platform';

export const HINT_IDLE = '_Click ▶ to start a interview._';
export const HINT_CONNECTING = '_Connecting…_';
export const SEED_CANDIDATE = 'Tell me about yourself.';
export const SEED_MIC = '_Listening to the interviewer via microphone…_';
export const SEED_SYSTEM = '_Listening to the interviewer via system audio…_';

export const NOT_INITIALIZED_START = 'Session not initialized. Open the main window and start a new session.';
export const NOT_INITIALIZED_SCREENSHOT = 'Session not initialized. Open the main window and sign in first.';

export const VIRTUAL_DEVICE_PREFIX = 'SYSTEM_AUDIO_NEEDS_VIRTUAL_DEVICE';
export const VIRTUAL_DEVICE_TEXT =
  'This macOS version cannot capture system audio natively. Install BlackHole 2ch, open Audio MIDI Setup and create a Multi-Output Device (Built-in Output + BlackHole), select it as the system sound output, then start again. Or use the microphone instead (play the call through speakers).';
export const MIC_PERMISSION_HINT = 'Grant Microphone permission in System Settings → Privacy & Security.';
export const SCREEN_PERMISSION_HINT =
  'Grant Screen Recording permission in System Settings → Privacy & Security.';
export const LINUX_MIC_HINT =
  "Check that a microphone is connected and selected as the input in your system's sound settings.";
export const LINUX_SYSTEM_AUDIO_HINT =
  "Check that a sound output is selected in your system's sound settings: its monitor carries the system audio.";

export const INSTRUCTION_REGENERATE = 'Please regenerate the previous answer with a different angle.';
export const INSTRUCTION_MORE_DETAIL =
  'Please answer the previous question with more depth, examples, and trade-offs.';
export const INSTRUCTION_BRIEFER = 'Please give a much shorter, bullet-point answer to the previous question.';

export type Phase = 'idle' | 'listening' | 'thinking' | 'streaming';

export const stateMeta: Record<Phase, { label: string; live: boolean }> = {
  idle: { label: 'Idle', live: false },
  listening: { label: 'Listening', live: true },
  thinking: { label: 'Thinking', live: true },
  streaming: { label: 'Answering', live: true },
};

/** Banner text for a failed audio start; the second value offers the microphone. */
export function captureFailureText(errorText: string, source: 'system' | 'mic'): [string, boolean] {
  if (errorText.startsWith(VIRTUAL_DEVICE_PREFIX)) return [VIRTUAL_DEVICE_TEXT, true];
  const hint = runsOnLinux()
    ? source === 'mic'
      ? LINUX_MIC_HINT
      : LINUX_SYSTEM_AUDIO_HINT
    : source === 'mic'
      ? MIC_PERMISSION_HINT
      : SCREEN_PERMISSION_HINT;
  return [`${errorText}. ${hint}`, false];
}

/** The text of an instruction, with the question it refers to when there is one. */
export function instructionText(instruction: string, lastTranscript: string): string {
  const ref = lastTranscript ? ` (referring to: "${lastTranscript}")` : '';
  return `[meta] ${instruction}${ref}`;
}
