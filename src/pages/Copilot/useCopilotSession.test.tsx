import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../test/fakeShell';
import { FakeSocket } from '../../test/fakeSocket';
import { saveConfig } from '../../utils/config';
import { CONNECT_TIMEOUT_MS } from '../../utils/copilotClient';
import { Copilot } from './Copilot';

const latest = () => FakeSocket.all[FakeSocket.all.length - 1];

type Answer = (cmd: string, args: Record<string, unknown>) => unknown;

/** An answer that waits until the test releases it. */
function held() {
  let release: () => void = () => {};
  const answer: Answer = () =>
    new Promise<null>((resolve) => {
      release = () => resolve(null);
    });
  return { answer, release: () => release() };
}

beforeEach(() => {
  FakeSocket.all = [];
  vi.stubGlobal('WebSocket', FakeSocket);
});

afterEach(() => vi.unstubAllGlobals());

describe('a session refused while Start is still running', () => {
  it.each([
    ['cloud', 4003],
    ['cloud', 4004],
    ['local', 4003],
  ])('on the %s path, a close with %i ends the Start idle with capture and pipeline stopped', async (path, code) => {
    saveConfig({ token: 'tok', interviewId: 'iv1', language: 'en', interviewType: 1 });
    const capture = held();
    const shell = installFakeShell({
      asr_set_mode: () => null,
      asr_select_path: () => path,
      asr_pipeline_start: () => null,
      asr_pipeline_stop: () => null,
      start_audio_capture: capture.answer,
      stop_audio_capture: () => null,
    });
    render(<Copilot />);
    fireEvent.click(screen.getByTitle('Start'));
    await waitFor(() => expect(FakeSocket.all).toHaveLength(1));
    act(() => latest().open());
    await waitFor(() => expect(shell.calls.some((c) => c.cmd === 'start_audio_capture')).toBe(true));
    act(() => latest().closeFromServer(code, 'unknown session'));
    await act(async () => capture.release());

    expect(await screen.findByRole('alert')).toHaveTextContent(`Disconnected (${code})`);
    await waitFor(() => {
      const cmds = shell.calls.map((c) => c.cmd);
      // Capture is stopped after its start answered, so the native side is left with none.
      expect(cmds.lastIndexOf('stop_audio_capture')).toBeGreaterThan(cmds.indexOf('start_audio_capture'));
      if (path === 'local') expect(cmds).toContain('asr_pipeline_stop');
    });
    expect(screen.getByTestId('copilot-phase')).toHaveTextContent('Idle');
    expect(screen.getByTitle('Start')).toBeInTheDocument();
    expect(screen.queryByTitle('Pause')).toBeNull();
  });
});

describe('a connection that never opens', () => {
  it('ends Start with the connection failure once the handshake runs out of time', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    saveConfig({ token: 'tok', interviewId: 'iv1', language: 'de', interviewType: 0 });
    installFakeShell({ start_audio_capture: () => null, stop_audio_capture: () => null });
    render(<Copilot />);
    fireEvent.click(screen.getByTitle('Start'));
    await waitFor(() => expect(FakeSocket.all).toHaveLength(1));
    act(() => vi.advanceTimersByTime(CONNECT_TIMEOUT_MS));
    expect(await screen.findByRole('alert')).toHaveTextContent('Connection failed: websocket closed');
    expect(screen.getByTitle('Start')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(120_000));
    expect(FakeSocket.all).toHaveLength(1);
    vi.useRealTimers();
  });
});
