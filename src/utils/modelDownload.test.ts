import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../test/fakeShell';
import { downloadFailureText, downloadModelWithProgress } from './modelDownload';

const URL = 'https://models.test/en.tar.bz2';

describe('downloadFailureText', () => {
  it.each([
    ['server unreachable', `GET ${URL}`, `GET ${URL}: Couldn't connect to server`, `GET ${URL}: Couldn't connect to server`],
    [
      'body cut short',
      'read body chunk',
      'read body chunk: transfer closed with 5 bytes remaining to read',
      'read body chunk: transfer closed with 5 bytes remaining to read',
    ],
    ['unpacking failed', 'unpack to /store', 'unpack to /store: truncated input', 'unpack to /store: truncated input'],
    ['status outside success', `HTTP 404 Not Found from ${URL}`, 'HTTP 404 Not Found', `HTTP 404 Not Found from ${URL}`],
    ['a reason the answer lacks', 'HTTP request failed', 'Could not resolve host', 'HTTP request failed: Could not resolve host'],
    ['no error event', 'language fr has no local model', '', 'language fr has no local model'],
    ['no answer text', '', 'read body chunk: timed out', 'read body chunk: timed out'],
  ])('%s', (_, answer, eventMessage, shown) => {
    expect(downloadFailureText(answer, eventMessage)).toBe(shown);
  });
});

describe('downloadModelWithProgress', () => {
  it('rejects with the command error followed once by the cause the error event names', async () => {
    let rejectDownload: (reason: string) => void = () => {};
    const shell = installFakeShell({
      asr_download_model: () => new Promise((_resolve, reject) => (rejectDownload = reject)),
    });
    const seen: string[] = [];
    const done = downloadModelWithProgress('en', (p) => seen.push(p.stage));
    await expect.poll(() => shell.listenerCount('asr-download-progress')).toBe(1);
    await expect.poll(() => shell.calls.map((c) => c.cmd)).toContain('asr_download_model');
    shell.emit('asr-download-progress', {
      language: 'en',
      bytes_downloaded: 0,
      bytes_total: 0,
      stage: 'error',
      message: `GET ${URL}: Couldn't connect to server`,
    });
    rejectDownload(`GET ${URL}`);
    await expect(done).rejects.toThrow(new Error(`GET ${URL}: Couldn't connect to server`));
    expect(seen).toEqual(['error']);
    expect(shell.listenerCount('asr-download-progress')).toBe(0);
  });
});
