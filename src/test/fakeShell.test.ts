import { describe, expect, it } from 'vitest';
import { fakeShellScript } from '../../tests/web/fakeShell.mjs';
import { installFakeShell } from './fakeShell';

const answers = {
  asr_status: { ok: { capable: true } },
  start_audio_capture: { bySource: { system: { err: 'SYSTEM_AUDIO_NEEDS_VIRTUAL_DEVICE' } }, ok: null },
  asr_download_model: { waitFor: 'download' },
};

/** Runs the page script that the browser tests inject, in this window. */
function installFromBrowserScript() {
  window.eval(fakeShellScript({ label: 'main', answers }));
  return window.__qvFake;
}

async function outcomes() {
  const bridge = window.__QV__!;
  const settle = (p: Promise<unknown>) => p.then((ok) => ({ ok }), (err: unknown) => ({ err }));
  const status = await settle(bridge.invoke('asr_status', {}));
  const system = await settle(bridge.invoke('start_audio_capture', { source: 'system' }));
  const mic = await settle(bridge.invoke('start_audio_capture', { source: 'mic' }));
  const missing = await settle(bridge.invoke('no_such_command', {}));
  const download = settle(bridge.invoke('asr_download_model', { language: 'en' }));
  await bridge.window.setAlwaysOnTop(true);
  return { status, system, mic, missing, download, label: bridge.window.label };
}

describe('the fake shell', () => {
  it.each([
    ['Vitest', () => installFakeShell(answers, 'main')],
    ['the browser tests', installFromBrowserScript],
  ])('installed for %s answers the same table the same way', async (_, install) => {
    const fake = install();
    const seen = await outcomes();
    expect(seen).toMatchObject({
      status: { ok: { capable: true } },
      system: { err: 'SYSTEM_AUDIO_NEEDS_VIRTUAL_DEVICE' },
      mic: { ok: null },
      missing: { err: 'Command no_such_command not found' },
      label: 'main',
    });
    fake!.pending.download.resolve('done');
    expect(await seen.download).toEqual({ ok: 'done' });
    expect(fake!.windowCalls).toEqual(['setAlwaysOnTop(true)']);
  });
});
