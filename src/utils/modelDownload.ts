import { downloadModel, onDownloadProgress, type DownloadProgress } from './asr';
import { errorText } from './shell';

/** Told on Linux before a session continues without the model it failed to download. */
export const AUDIO_TO_SERVICE_AFTER_FAILED_DOWNLOAD =
  'If you continue, this session sends its audio to the Quorvenith service to recognise the speech.';

/** The command's error text, followed by the reason of the model's "error" progress event when it adds one. */
export function downloadFailureText(answer: string, eventMessage: string): string {
  if (!eventMessage || answer.includes(eventMessage)) return answer;
  // The event usually names the whole chain, which starts with the answer.
  if (!answer || eventMessage.startsWith(`${answer}: `)) return eventMessage;
  return `${answer}: ${eventMessage}`;
}

/**
 * Downloads the model of a language, handing its progress events to `onProgress`.
 * Rejects with an Error whose message carries every reason the native side gave.
 */
export async function downloadModelWithProgress(
  language: string,
  onProgress: (p: DownloadProgress) => void,
): Promise<void> {
  let reason = '';
  const unsubscribe = await onDownloadProgress((p) => {
    if (p.language !== language) return;
    if (p.stage === 'error' && p.message) reason = p.message;
    onProgress(p);
  });
  try {
    await downloadModel(language);
  } catch (err) {
    throw new Error(downloadFailureText(errorText(err), reason));
  } finally {
    unsubscribe();
  }
}
