import { describe, expect, it, vi } from 'vitest';
import { fail, installFakeShell } from '../test/fakeShell';
import {
  downloadModel,
  getMode,
  getStatus,
  onDownloadProgress,
  onTranscript,
  selectPath,
  startPipeline,
  stopPipeline,
} from './asr';

const STATUS = { mode: 'local', capable: true, models: [{ language: 'en', downloaded: false, bytes: 0 }] };

describe('speech bridge outside the desktop shell', () => {
  it('answers the fixed fallbacks without any call', async () => {
    expect(await getStatus()).toEqual({ mode: 'cloud', capable: false, models: [] });
    expect(await selectPath('en')).toBe('cloud');
    await expect(downloadModel('en')).rejects.toThrow('downloads only available in desktop app');
    await expect(startPipeline('en')).rejects.toThrow('pipeline only available in desktop app');
    await expect(stopPipeline()).resolves.toBeUndefined();
    const unlisten = await onTranscript(() => {});
    expect(() => unlisten()).not.toThrow();
    const unlistenProgress = await onDownloadProgress(() => {});
    expect(() => unlistenProgress()).not.toThrow();
  });

  it('reads the stored mode, "auto" when missing', () => {
    expect(getMode()).toBe('auto');
    localStorage.setItem('asr.mode', 'cloud');
    expect(getMode()).toBe('cloud');
  });
});

describe('speech bridge inside the desktop shell', () => {
  it.each([
    [null, 'auto'],
    ['local', 'local'],
  ])('sends the stored mode (%s) before the status query', async (stored, sent) => {
    if (stored) localStorage.setItem('asr.mode', stored);
    const shell = installFakeShell({ asr_set_mode: () => null, asr_status: () => STATUS });
    expect(await getStatus()).toEqual(STATUS);
    expect(shell.calls).toEqual([
      { cmd: 'asr_set_mode', args: { mode: sent } },
      { cmd: 'asr_status', args: {} },
    ]);
  });

  it('ignores a refused mode and still chooses the path', async () => {
    localStorage.setItem('asr.mode', 'turbo');
    const shell = installFakeShell({
      asr_set_mode: fail('unknown asr mode: turbo'),
      asr_select_path: () => 'local',
    });
    expect(await selectPath('en')).toBe('local');
    expect(shell.calls).toEqual([
      { cmd: 'asr_set_mode', args: { mode: 'turbo' } },
      { cmd: 'asr_select_path', args: { language: 'en' } },
    ]);
  });

  it('passes on a failing status query', async () => {
    installFakeShell({ asr_set_mode: () => null, asr_status: fail('state poisoned') });
    await expect(getStatus()).rejects.toBe('state poisoned');
  });

  it('logs a failing pipeline stop and does not pass it on', async () => {
    installFakeShell({ asr_pipeline_stop: fail('join failed') });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(stopPipeline()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe('[asr] stopPipeline failed:');
  });

  it('hands each transcript payload to the handler until unsubscribed', async () => {
    const shell = installFakeShell({ asr_pipeline_start: () => null, asr_download_model: () => null });
    await startPipeline('en');
    expect(shell.calls).toEqual([{ cmd: 'asr_pipeline_start', args: { language: 'en' } }]);
    const seen: unknown[] = [];
    const unlisten = await onTranscript((p) => seen.push(p));
    shell.emit('asr-transcript', { language: 'en', text: 'hello' });
    unlisten();
    shell.emit('asr-transcript', { language: 'en', text: 'late' });
    expect(seen).toEqual([{ language: 'en', text: 'hello' }]);
  });
});
