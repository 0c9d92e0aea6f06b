import type { AsrStatus } from './asr';

/** Where a session's audio is recognised, as far as this computer can tell before any session. */
export type AudioDestination = 'device' | 'deviceOnceInstalled' | 'service';

export const AUDIO_DESTINATION_TEXTS: Record<AudioDestination, string> = {
  device:
    'English speech is recognised on your computer: no audio of English sessions leaves it, unless on-device recognition fails to start. Sessions in other languages send their audio to the Quorvenith service to be recognised.',
  deviceOnceInstalled:
    'English speech is recognised on your computer once its speech model is installed; no audio of those sessions leaves it, unless on-device recognition fails to start. Without the model, and in other languages, sessions send their audio to the Quorvenith service to be recognised.',
  service: 'Sessions send their audio to the Quorvenith service to be recognised.',
};

export const NO_VIDEO_TEXT = 'We never record video.';

// Only English has an on-device model; the cloud setting and weak hardware send everything to the service.
export function audioDestinationOf(status: AsrStatus | null, mode: string): AudioDestination {
  if (!status?.capable || mode === 'cloud') return 'service';
  const english = (status.models ?? []).find((m) => m.language === 'en');
  if (!english) return 'service';
  return english.downloaded ? 'device' : 'deviceOnceInstalled';
}
