import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as reporting from './errorReporting';
import {
  CONNECT_TIMEOUT_MS,
  CopilotClient,
  reconnectDelay,
  STABLE_CONNECTION_MS,
  type CopilotEvent,
} from './copilotClient';
import { b64ToBytes } from './base64';
import { toBackendInterviewType } from './interviewType';
import { FakeSocket } from '../test/fakeSocket';

const latest = () => FakeSocket.all[FakeSocket.all.length - 1];

function makeClient(token = 'tok en/+') {
  const events: CopilotEvent[] = [];
  const client = new CopilotClient({
    baseWsUrl: 'wss://api.test',
    token,
    interviewId: 'iv 1',
    onEvent: (e) => events.push(e),
  });
  return { client, events };
}

const OPTS = { language: 'de', jobTitle: 'SRE', interviewType: 1, candidateName: 'Ana' };

beforeEach(() => {
  FakeSocket.all = [];
  vi.useFakeTimers();
  vi.stubGlobal('WebSocket', FakeSocket);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('CopilotClient', () => {
  it('builds the address with a form-encoded query, token only when present', () => {
    expect(makeClient().client.url).toBe('wss://api.test/ws/copilot?interview_id=iv+1&token=tok+en%2F%2B');
    expect(makeClient('').client.url).toBe('wss://api.test/ws/copilot?interview_id=iv+1');
  });

  it('sends the config first, resolves at open and pings every 25 s', async () => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    const ws = latest();
    expect(ws.binaryType).toBe('arraybuffer');
    ws.open();
    await connected;
    expect(ws.texts()).toEqual([
      {
        type: 'config',
        language: 'de',
        job_title: 'SRE',
        job_description: '',
        candidate_name: 'Ana',
        resume_text: '',
        interview_type: 1,
      },
    ]);
    expect(events).toEqual([{ kind: 'open' }]);
    vi.advanceTimersByTime(24_999);
    expect(ws.texts()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(25_000);
    expect(ws.texts().slice(1)).toEqual([{ type: 'ping' }, { type: 'ping' }]);
  });

  it('applies option defaults only to absent members', async () => {
    const { client } = makeClient();
    const connected = client.connect({ language: '' });
    latest().open();
    await connected;
    expect(latest().texts()[0]).toMatchObject({ language: '', job_title: '', interview_type: 2 });
  });

  it('carries audio as binary frames and text only while open', async () => {
    const { client } = makeClient();
    const connected = client.connect(OPTS);
    const ws = latest();
    client.sendAudio(new Uint8Array([1]));
    client.sendTranscriptText('early', 'en');
    ws.open();
    await connected;
    const bytes = new Uint8Array([1, 2, 3, 4]);
    client.sendAudio(bytes);
    client.sendTranscriptText('', 'en');
    client.sendTranscriptText('What is DNS?', '');
    expect(ws.sent.slice(1)).toEqual([bytes, JSON.stringify({ type: 'transcript_text', text: 'What is DNS?', language: 'en' })]);
  });

  it('rejects connect and reports "error" when the first socket fails, then retries unless stopped', async () => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    const ws = latest();
    ws.readyState = 3;
    ws.error();
    ws.closeFromServer(1006);
    await expect(connected).rejects.toThrow('websocket error');
    expect(events).toEqual([
      { kind: 'error', error: 'ws error (state=3)' },
      { kind: 'reconnecting', attempt: 1, delay: 1000 },
    ]);
    client.stop();
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it('rejects with "websocket closed" when the first socket closes before opening', async () => {
    const { client } = makeClient();
    const connected = client.connect(OPTS);
    latest().closeFromServer(4003, 'invalid token');
    await expect(connected).rejects.toThrow('websocket closed');
  });

  it('tries five reconnections after 1, 2, 4, 8 and 16 s, then delivers "close"', async () => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    latest().closeFromServer(1006);
    await expect(connected).rejects.toThrow();
    const delays: number[] = [];
    for (let attempt = 1; attempt <= 5; attempt++) {
      const before = FakeSocket.all.length;
      const ev = events[events.length - 1];
      expect(ev).toMatchObject({ kind: 'reconnecting', attempt });
      const delay = (ev as { delay: number }).delay;
      vi.advanceTimersByTime(delay - 1);
      expect(FakeSocket.all).toHaveLength(before);
      vi.advanceTimersByTime(1);
      expect(FakeSocket.all).toHaveLength(before + 1);
      delays.push(delay);
      latest().closeFromServer(1006, `attempt ${attempt}`);
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000]);
    expect(events[events.length - 1]).toEqual({ kind: 'close', code: 1006, reason: 'attempt 5' });
    expect(events.filter((e) => e.kind === 'error')).toEqual([]);
    vi.advanceTimersByTime(120_000);
    expect(FakeSocket.all).toHaveLength(6);
  });

  it('resends the config on reconnection and restarts the count after an open', async () => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    latest().open();
    await connected;
    const breadcrumbs = vi.spyOn(reporting, 'addBreadcrumb');
    latest().closeFromServer(1006);
    vi.advanceTimersByTime(1000);
    latest().closeFromServer(1006);
    vi.advanceTimersByTime(2000);
    latest().open();
    expect(latest().texts()[0]).toMatchObject({ type: 'config', language: 'de', interview_type: 1 });
    expect(events.slice(1)).toEqual([
      { kind: 'reconnecting', attempt: 1, delay: 1000 },
      { kind: 'reconnecting', attempt: 2, delay: 2000 },
      { kind: 'open' },
    ]);
    expect(breadcrumbs).toHaveBeenCalledWith('ws', 'copilot reconnected', 'info');
    vi.advanceTimersByTime(STABLE_CONNECTION_MS);
    latest().closeFromServer(1011);
    expect(events[events.length - 1]).toEqual({ kind: 'reconnecting', attempt: 1, delay: 1000 });
  });

  it.each([
    ['accepts and drops at once', 0, 1006],
    ['closes with 1011 after a few seconds', 5_000, 1011],
  ])('gives up on a service that %s', async (_, upMs, code) => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    latest().open();
    await connected;
    for (let n = 1; n <= 6; n++) {
      vi.advanceTimersByTime(upMs);
      latest().closeFromServer(code, `drop ${n}`);
      const last = events[events.length - 1];
      if (last.kind !== 'reconnecting') break;
      vi.advanceTimersByTime(last.delay);
      latest().open();
    }
    expect(events.filter((e) => e.kind === 'reconnecting').map((e) => (e as { attempt: number }).attempt)).toEqual([
      1, 2, 3, 4, 5,
    ]);
    expect(events[events.length - 1]).toEqual({ kind: 'close', code, reason: 'drop 6' });
    vi.advanceTimersByTime(120_000);
    expect(FakeSocket.all).toHaveLength(6);
  });

  it('rejects a first connection whose handshake never completes, and retries', async () => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    const rejected = expect(connected).rejects.toThrow('websocket closed');
    const ws = latest();
    vi.advanceTimersByTime(CONNECT_TIMEOUT_MS - 1);
    expect(ws.closedWith).toBeNull();
    vi.advanceTimersByTime(1);
    await rejected;
    expect(ws.closedWith).not.toBeNull();
    expect(events).toEqual([{ kind: 'reconnecting', attempt: 1, delay: 1000 }]);
    // The abandoned socket's own late events change nothing.
    ws.open();
    ws.closeFromServer(1006);
    expect(client.opened).toBe(false);
    expect(events).toHaveLength(1);
    client.stop();
  });

  it('counts a reconnection whose handshake hangs as a failed attempt', async () => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    latest().open();
    await connected;
    latest().closeFromServer(1006);
    for (let attempt = 1; attempt <= 5; attempt++) {
      vi.advanceTimersByTime(reconnectDelay(attempt));
      vi.advanceTimersByTime(CONNECT_TIMEOUT_MS);
    }
    expect(FakeSocket.all).toHaveLength(6);
    expect(events.filter((e) => e.kind === 'reconnecting')).toHaveLength(5);
    expect(events[events.length - 1]).toMatchObject({ kind: 'close', code: 1006 });
  });

  it.each([1000, 4003, 4004])('does not reconnect after close code %i', async (code) => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    latest().open();
    await connected;
    latest().closeFromServer(code, 'bye');
    expect(events[events.length - 1]).toEqual({ kind: 'close', code, reason: 'bye' });
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it('stop during the wait cancels the reconnection and nothing follows', async () => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    latest().open();
    await connected;
    latest().closeFromServer(1006);
    const count = events.length;
    client.stop();
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.all).toHaveLength(1);
    expect(events).toHaveLength(count);
  });

  it('stop while open sends "stop", closes with 1000 and never reconnects', async () => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    const ws = latest();
    ws.open();
    await connected;
    client.stop();
    expect(ws.texts().at(-1)).toEqual({ type: 'stop' });
    expect(ws.closedWith).toEqual([1000, 'client stop']);
    expect(client.opened).toBe(false);
    ws.closeFromServer(1005);
    expect(events.at(-1)).toEqual({ kind: 'close', code: 1005, reason: '' });
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.all).toHaveLength(1);
    vi.advanceTimersByTime(25_000);
    expect(ws.texts().filter((m) => m.type === 'ping')).toEqual([]);
  });

  it('handles text and binary frames alike and ignores what it cannot read', async () => {
    const { client, events } = makeClient();
    const connected = client.connect(OPTS);
    const ws = latest();
    ws.open();
    await connected;
    events.length = 0;
    const chunk = JSON.stringify({ type: 4, text: 'Hé', response_id: 'r1' });
    ws.receive(chunk);
    ws.receive(new TextEncoder().encode(chunk).buffer);
    ws.receive(JSON.stringify({ type: 3, content: 'from content', response_id: 'r1' }));
    ws.receive(JSON.stringify({ type: 3, text: '', response_id: 'r2' }));
    ws.receive(JSON.stringify({ type: 4, text: 'no id' }));
    ws.receive(JSON.stringify({ type: 1 }));
    ws.receive(JSON.stringify({ type: 2, text: 'partial' }));
    for (const junk of ['not json', '[1,2]', '42', '{"type":0}', '{"type":7}', '{"type":"1","text":"x"}', '{}']) {
      ws.receive(junk);
    }
    expect(events).toEqual([
      { kind: 'ai_chunk', text: 'Hé', response_id: 'r1' },
      { kind: 'ai_chunk', text: 'Hé', response_id: 'r1' },
      { kind: 'ai_done', text: 'from content', response_id: 'r1' },
      { kind: 'ai_done', text: '', response_id: 'r2' },
      { kind: 'ai_chunk', text: 'no id' },
      { kind: 'transcript', text: '' },
      { kind: 'preview', text: 'partial' },
    ]);
  });

  it('reports errors and abnormal closes without the token', async () => {
    const capture = vi.spyOn(reporting, 'captureMessage');
    const { client } = makeClient('s3cret');
    const connected = client.connect(OPTS);
    latest().error();
    latest().closeFromServer(1006, 'gone');
    await expect(connected).rejects.toThrow();
    client.stop();
    expect(capture).toHaveBeenCalledTimes(2);
    expect(capture.mock.calls[0]).toEqual([
      'WebSocket error (copilot)',
      'error',
      { interview_id: 'iv 1', ws_ready_state: 0 },
      { detail: 'readyState=0, url=wss://api.test/ws/copilot', opened: false },
    ]);
    expect(capture.mock.calls[1]).toEqual([
      'WebSocket closed abnormally (copilot)',
      'warning',
      { interview_id: 'iv 1', ws_close_code: 1006 },
      { reason: 'gone' },
    ]);
    expect(JSON.stringify(capture.mock.calls)).not.toContain('s3cret');
  });
});

describe('helpers', () => {
  it.each([
    [0, 2],
    [1, 1],
    [3, 3],
    [2, 2],
    [undefined, 2],
    [NaN, 2],
    ['1', 2],
  ])('toBackendInterviewType(%j) is %i', (stored, expected) => {
    expect(toBackendInterviewType(stored)).toBe(expected);
  });

  it('decodes base64 to bytes', () => {
    expect(Array.from(b64ToBytes('AAEC/w=='))).toEqual([0, 1, 2, 255]);
    expect(b64ToBytes('')).toHaveLength(0);
  });
});
