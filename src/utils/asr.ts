import { invoke, isDesktopShell, listen } from './shell';

export type AsrMode = 'auto' | 'local' | 'cloud';
export type AsrPath = 'local' | 'cloud';

export interface AsrStatus {
  mode: string;
  capable: boolean;
  models: Array<{ language: string; downloaded: boolean; bytes: number }>;
}

export interface DownloadProgress {
  language: string;
  bytes_downloaded: number;
  bytes_total: number;
  stage: string;
  message: string;
}

export interface TranscriptPayload {
  language: string;
  text: string;
}

const MODE_KEY = 'asr.mode';

/** The stored speech-path setting, sent as is: the native side validates it. */
export function getMode(): string {
  try {
    return localStorage.getItem(MODE_KEY) ?? 'auto';
  } catch {
    return 'auto';
  }
}

// The native side keeps the mode in memory only, so it is sent before every query.
async function sendMode(): Promise<void> {
  try {
    await invoke('asr_set_mode', { mode: getMode() });
  } catch {
    // A rejected mode leaves the native side's previous one in force.
  }
}

export async function getStatus(): Promise<AsrStatus> {
  if (!isDesktopShell()) return { mode: 'cloud', capable: false, models: [] };
  await sendMode();
  return invoke<AsrStatus>('asr_status');
}

export async function selectPath(language: string): Promise<AsrPath> {
  if (!isDesktopShell()) return 'cloud';
  await sendMode();
  return invoke<AsrPath>('asr_select_path', { language });
}

export async function downloadModel(language: string): Promise<void> {
  if (!isDesktopShell()) throw new Error('downloads only available in desktop app');
  await invoke('asr_download_model', { language });
}

export function onDownloadProgress(handler: (p: DownloadProgress) => void): Promise<() => void> {
  return listen<DownloadProgress>('asr-download-progress', (e) => handler(e.payload));
}

export async function startPipeline(language: string): Promise<void> {
  if (!isDesktopShell()) throw new Error('pipeline only available in desktop app');
  await invoke('asr_pipeline_start', { language });
}

export async function stopPipeline(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invoke('asr_pipeline_stop');
  } catch (err) {
    console.warn('[asr] stopPipeline failed:', err);
  }
}

export function onTranscript(handler: (p: TranscriptPayload) => void): Promise<() => void> {
  return listen<TranscriptPayload>('asr-transcript', (e) => handler(e.payload));
}
