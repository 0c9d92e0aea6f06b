import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fail, installFakeShell } from '../../test/fakeShell';
import { FakeSocket } from '../../test/fakeSocket';
import { saveConfig } from '../../utils/config';
import { Copilot } from './Copilot';

const latest = () => FakeSocket.all[FakeSocket.all.length - 1];

function record(overrides: Record<string, unknown> = {}) {
  saveConfig({ token: 'tok', interviewId: 'iv1', language: 'en', interviewType: 0, ...overrides });
}

type Answer = (cmd: string, args: Record<string, unknown>) => unknown;

const working: Record<string, Answer> = {
  asr_set_mode: () => null,
  asr_select_path: () => 'cloud',
  asr_pipeline_start: () => null,
  asr_pipeline_stop: () => null,
  start_audio_capture: () => null,
  stop_audio_capture: () => null,
};

/** Presses Start and opens the socket it creates. */
async function startAndOpen() {
  fireEvent.click(screen.getByTitle('Start'));
  await waitFor(() => expect(FakeSocket.all.length).toBeGreaterThan(0));
  act(() => latest().open());
  await screen.findByTitle('Pause');
}

beforeEach(() => {
  FakeSocket.all = [];
  vi.stubGlobal('WebSocket', FakeSocket);
});

afterEach(() => vi.unstubAllGlobals());

describe('overlay session control', () => {
  it('refuses Start without an interview id and keeps the conversation', async () => {
    saveConfig({ token: 'tok' });
    installFakeShell(working);
    render(<Copilot />);
    fireEvent.click(screen.getByTitle('Start'));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Session not initialized. Open the main window and start a new session.',
    );
    expect(screen.getByText('Click ▶ to start a interview.')).toBeInTheDocument();
    expect(FakeSocket.all).toHaveLength(0);
  });

  it('ends a Start whose first connection fails, without reconnecting', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    record();
    installFakeShell(working);
    render(<Copilot />);
    fireEvent.click(screen.getByTitle('Start'));
    await waitFor(() => expect(FakeSocket.all).toHaveLength(1));
    act(() => {
      latest().readyState = 3;
      latest().error();
      latest().closeFromServer(1006);
    });
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('Connection failed: websocket error'));
    expect(screen.getByText('Click ▶ to start a interview.')).toBeInTheDocument();
    expect(screen.queryByText('Connecting…')).toBeNull();
    expect(screen.getByTestId('copilot-phase')).toHaveTextContent('Idle');
    expect(screen.getByTitle('Start')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(60_000));
    expect(FakeSocket.all).toHaveLength(1);
    vi.useRealTimers();
  });

  it.each([
    ['a speech language other than English', { language: 'de' }, working, false],
    ['a pipeline that cannot start', {}, { ...working, asr_select_path: (): unknown => 'local', asr_pipeline_start: fail('no model') }, true],
  ])('takes the cloud path for %s', async (_, overrides, answers, asked) => {
    record(overrides);
    const shell = installFakeShell(answers);
    render(<Copilot />);
    await startAndOpen();
    expect(shell.calls.some((c) => c.cmd === 'asr_select_path')).toBe(asked);
    await waitFor(() => expect(shell.listenerCount('audio-pcm')).toBe(1));
    act(() => shell.emit('audio-pcm', { data_b64: 'AAECAw==' }));
    expect(latest().sent.filter((d) => d instanceof Uint8Array)).toEqual([new Uint8Array([0, 1, 2, 3])]);
  });

  it('seeds by mode and replaces what arrived while connecting', async () => {
    record({ interviewType: 3 });
    installFakeShell(working);
    render(<Copilot />);
    fireEvent.click(screen.getByTitle('Start'));
    await waitFor(() => expect(FakeSocket.all).toHaveLength(1));
    act(() => {
      latest().open();
      latest().receive(JSON.stringify({ type: 1, text: 'Early question' }));
    });
    expect(await screen.findByText('Listening to the interviewer via microphone…')).toBeInTheDocument();
    expect(screen.queryByText('Early question')).toBeNull();
  });

  it('streams an answer with a cursor and replaces it by the final text', async () => {
    record();
    installFakeShell(working);
    render(<Copilot />);
    await startAndOpen();
    act(() => {
      latest().receive(JSON.stringify({ type: 4, text: 'Part one, ', response_id: 'r' }));
      latest().receive(JSON.stringify({ type: 1, text: 'Follow-up?' }));
      latest().receive(JSON.stringify({ type: 4, text: 'part two', response_id: 'r' }));
    });
    expect(screen.getByText('Part one, part two')).toBeInTheDocument();
    expect(document.querySelectorAll('.copilot-cursor')).toHaveLength(1);
    expect(screen.getByTestId('copilot-phase')).toHaveTextContent('Answering');
    act(() => latest().receive(JSON.stringify({ type: 3, text: '**Final**', response_id: 'r' })));
    expect(screen.getByText('Final').tagName).toBe('STRONG');
    expect(document.querySelector('.copilot-cursor')).toBeNull();
    expect(screen.getByTestId('copilot-phase')).toHaveTextContent('Listening');
  });

  it('shows the idle hint under the banner when the audio capture fails to start', async () => {
    record({ interviewType: 1 });
    installFakeShell({ ...working, start_audio_capture: fail('no device') });
    render(<Copilot />);
    fireEvent.click(screen.getByTitle('Start'));
    await waitFor(() => expect(FakeSocket.all).toHaveLength(1));
    act(() => latest().open());
    expect(await screen.findByRole('alert')).toHaveTextContent('no device');
    expect(screen.getByText('Click ▶ to start a interview.')).toBeInTheDocument();
    expect(screen.queryByText('Connecting…')).toBeNull();
  });

  it.each([
    ['a drop that reconnects', (s: FakeSocket) => s.closeFromServer(1006), 'Reconnecting (attempt 1)…'],
    ['a final close', (s: FakeSocket) => s.closeFromServer(4004, 'gone'), 'Disconnected (4004)'],
  ])('ends the answer that %s cut, keeping its text', async (_, cut, banner) => {
    record();
    installFakeShell(working);
    render(<Copilot />);
    await startAndOpen();
    act(() => {
      latest().receive(JSON.stringify({ type: 4, text: 'Half an ', response_id: 'r' }));
      latest().receive(JSON.stringify({ type: 4, text: 'answer', response_id: 'r' }));
    });
    expect(document.querySelectorAll('.copilot-cursor')).toHaveLength(1);
    const socket = latest();
    act(() => cut(socket));
    expect(await screen.findByRole('alert')).toHaveTextContent(banner);
    expect(screen.getByText('Half an answer')).toBeInTheDocument();
    expect(document.querySelector('.copilot-cursor')).toBeNull();
    expect(document.querySelector('[data-streaming]')).toBeNull();
  });

  it('lets a chunk after a reconnection continue the answer that the drop ended', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    record();
    installFakeShell(working);
    render(<Copilot />);
    await startAndOpen();
    act(() => latest().receive(JSON.stringify({ type: 4, text: 'Before, ', response_id: 'r' })));
    act(() => latest().closeFromServer(1006));
    await screen.findByText('Reconnecting (attempt 1)…');
    act(() => vi.advanceTimersByTime(1000));
    await waitFor(() => expect(FakeSocket.all).toHaveLength(2));
    act(() => {
      latest().open();
      latest().receive(JSON.stringify({ type: 4, text: 'after', response_id: 'r' }));
    });
    expect(screen.getByText('Before, after')).toBeInTheDocument();
    expect(document.querySelectorAll('.copilot-cursor')).toHaveLength(1);
    vi.useRealTimers();
  });

  it('shows the final close and turns idle, releasing capture and pipeline', async () => {
    record();
    const shell = installFakeShell(working);
    render(<Copilot />);
    await startAndOpen();
    act(() => latest().closeFromServer(4004, 'gone'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Disconnected (4004)');
    expect(screen.getByTestId('copilot-phase')).toHaveTextContent('Idle');
    await waitFor(() => expect(shell.calls.some((c) => c.cmd === 'stop_audio_capture')).toBe(true));
  });

  it('handles ⌘1 without a client as nothing, and ⌘1 with one as an instruction', async () => {
    record();
    installFakeShell(working);
    render(<Copilot />);
    const user = userEvent.setup();
    await user.keyboard('{Control>}1{/Control}');
    expect(screen.getByTestId('copilot-phase')).toHaveTextContent('Idle');
    await startAndOpen();
    await user.keyboard('{Control>}1{/Control}');
    expect(latest().texts().at(-1)).toEqual({
      type: 'transcript_text',
      text: '[meta] Please give a much shorter, bullet-point answer to the previous question.',
      language: 'en',
    });
    expect(screen.getByTestId('copilot-phase')).toHaveTextContent('Thinking');
  });

  it('asks for no analysis without a token', async () => {
    const shell = installFakeShell(working);
    render(<Copilot />);
    fireEvent.click(screen.getByTitle('Analyze screenshot (⌘⇧S)'));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Session not initialized. Open the main window and sign in first.',
    );
    expect(shell.windowCalls).toEqual([]);
  });

  it('drags the window only from the bar itself', () => {
    const shell = installFakeShell(working);
    render(<Copilot />);
    fireEvent.mouseDown(screen.getByTitle('Hide (⌘H)'), { button: 0 });
    fireEvent.mouseDown(document.querySelector('.copilot-status')!, { button: 0 });
    expect(shell.windowCalls).toEqual(['startDragging']);
  });
});

describe('following new content', () => {
  it('keeps the view of a user who scrolled up and offers the jump button', async () => {
    record();
    installFakeShell(working);
    render(<Copilot />);
    await startAndOpen();
    const list = screen.getByTestId('copilot-list');
    Object.defineProperty(list, 'scrollHeight', { configurable: true, get: () => 1000 });
    Object.defineProperty(list, 'clientHeight', { configurable: true, get: () => 300 });
    list.scrollTo = vi.fn();
    list.scrollTop = 600;
    fireEvent.scroll(list);
    expect(screen.getByTitle('Jump to latest')).toHaveTextContent('↓ latest');
    act(() => latest().receive(JSON.stringify({ type: 4, text: 'more', response_id: 'x' })));
    expect(list.scrollTop).toBe(600);
    fireEvent.click(screen.getByTitle('Jump to latest'));
    expect(screen.queryByTitle('Jump to latest')).toBeNull();
    act(() => latest().receive(JSON.stringify({ type: 4, text: ' again', response_id: 'x' })));
    expect(list.scrollTop).toBe(1000);
  });
});
