import { addBreadcrumb, captureMessage, stripQuery } from './errorReporting';
import { toBackendInterviewType } from './interviewType';

export const MSG_TRANSCRIPTION = 1;
export const MSG_PREVIEW = 2;
export const MSG_AI_RESPONSE = 3;
export const MSG_AI_RESPONSE_CHUNK = 4;

export const PING_INTERVAL_MS = 25_000;
export const MAX_RECONNECT_ATTEMPTS = 5;
/** A socket that has not opened by then counts as a failed attempt. */
export const CONNECT_TIMEOUT_MS = 10_000;
/** The reconnection count starts afresh only after a connection stayed up this long. */
export const STABLE_CONNECTION_MS = 10_000;
const FINAL_CLOSE_CODES = new Set([1000, 4003, 4004]);

export interface ConnectOptions {
  language?: string;
  jobTitle?: string;
  jobDescription?: string;
  interviewType?: unknown;
  candidateName?: string;
  resumeText?: string;
}

export type CopilotEvent =
  | { kind: 'open' }
  | { kind: 'close'; code: number; reason: string }
  | { kind: 'error'; error: string }
  | { kind: 'reconnecting'; attempt: number; delay: number }
  | { kind: 'transcript'; text: string }
  | { kind: 'preview'; text: string }
  | { kind: 'ai_chunk'; text: string; response_id?: unknown }
  | { kind: 'ai_done'; text: string; response_id?: unknown };

export interface CopilotClientInit {
  baseWsUrl: string;
  token: string;
  interviewId: string;
  onEvent?: (event: CopilotEvent) => void;
}

interface Pending {
  settled: boolean;
  resolve: () => void;
  reject: (err: Error) => void;
}

const utf8 = new TextDecoder('utf-8');

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** Reconnection delay for the n-th attempt: 1 s doubling, capped at 30 s. */
export function reconnectDelay(attempt: number): number {
  return Math.min(1000 * 2 ** (attempt - 1), 30_000);
}

export class CopilotClient {
  baseWsUrl: string;
  token: string;
  interviewId: string;
  onEvent: (event: CopilotEvent) => void;
  ws: WebSocket | null = null;
  opened = false;
  _pingTimer: ReturnType<typeof setInterval> | null = null;
  _connectOpts: ConnectOptions | null = null;
  _reconnecting = false;
  _reconnectAttempts = 0;
  _reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  _connectTimer: ReturnType<typeof setTimeout> | null = null;
  _stableTimer: ReturnType<typeof setTimeout> | null = null;
  _stopped = false;

  constructor(init: CopilotClientInit) {
    this.baseWsUrl = init.baseWsUrl;
    this.token = init.token;
    this.interviewId = init.interviewId;
    this.onEvent = init.onEvent ?? (() => {});
  }

  get url(): string {
    const query = new URLSearchParams({ interview_id: this.interviewId });
    if (this.token) query.append('token', this.token);
    return `${this.baseWsUrl}/ws/copilot?${query.toString()}`;
  }

  connect(opts: ConnectOptions = {}): Promise<void> {
    this._connectOpts = opts;
    this._stopped = false;
    this._reconnectAttempts = 0;
    return new Promise<void>((resolve, reject) => {
      this._openSocket({ settled: false, resolve, reject }, true);
    });
  }

  sendAudio(bytes: Uint8Array): void {
    if (!this.opened || !this.ws) return;
    try {
      this.ws.send(bytes);
    } catch {
      // A lost frame is not retried.
    }
  }

  sendTranscriptText(text: string, language: string): void {
    if (!this.opened || !this.ws || !text) return;
    this._send({ type: 'transcript_text', text, language: language || 'en' });
  }

  stop(): void {
    this._stopped = true;
    this._stopPing();
    this._clearConnectionTimers();
    if (this._reconnectTimer !== null) {
      clearTimeout(this._reconnectTimer);
      this._reconnectTimer = null;
    }
    const ws = this.ws;
    if (!ws) return;
    try {
      ws.send(JSON.stringify({ type: 'stop' }));
    } catch {
      // The close below ends the session anyway.
    }
    try {
      ws.close(1000, 'client stop');
    } catch {
      // Already closing.
    }
    this.ws = null;
    this.opened = false;
  }

  private _send(message: object): void {
    try {
      this.ws?.send(JSON.stringify(message));
    } catch {
      // Lost messages are not retried.
    }
  }

  private _stopPing(): void {
    if (this._pingTimer !== null) {
      clearInterval(this._pingTimer);
      this._pingTimer = null;
    }
  }

  private _clearConnectionTimers(): void {
    if (this._connectTimer !== null) {
      clearTimeout(this._connectTimer);
      this._connectTimer = null;
    }
    if (this._stableTimer !== null) {
      clearTimeout(this._stableTimer);
      this._stableTimer = null;
    }
  }

  private _configMessage(): object {
    const o = this._connectOpts ?? {};
    return {
      type: 'config',
      language: o.language ?? 'en',
      job_title: o.jobTitle ?? '',
      job_description: o.jobDescription ?? '',
      candidate_name: o.candidateName ?? '',
      resume_text: o.resumeText ?? '',
      interview_type: toBackendInterviewType(o.interviewType),
    };
  }

  private _openSocket(pending: Pending, first: boolean): void {
    const url = this.url;
    const ws = new WebSocket(url);
    ws.binaryType = 'arraybuffer';
    this.ws = ws;

    const settle = (err?: Error) => {
      if (pending.settled) return;
      pending.settled = true;
      if (err) pending.reject(err);
      else pending.resolve();
    };

    ws.onopen = () => {
      this._clearConnectionTimers();
      this.opened = true;
      const wasReconnecting = this._reconnecting;
      this._reconnecting = false;
      // A service that accepts and drops at once must still run out of attempts.
      this._stableTimer = setTimeout(() => {
        this._stableTimer = null;
        this._reconnectAttempts = 0;
      }, STABLE_CONNECTION_MS);
      this._send(this._configMessage());
      this._stopPing();
      this._pingTimer = setInterval(() => this._send({ type: 'ping' }), PING_INTERVAL_MS);
      addBreadcrumb('ws', wasReconnecting ? 'copilot reconnected' : 'copilot connected', 'info');
      this.onEvent({ kind: 'open' });
      settle();
    };

    ws.onmessage = (e: MessageEvent) => this._handleMessage(e.data);

    ws.onerror = () => {
      const readyState = ws.readyState;
      captureMessage(
        'WebSocket error (copilot)',
        'error',
        { interview_id: this.interviewId, ws_ready_state: readyState },
        { detail: `readyState=${readyState}, url=${stripQuery(url)}`, opened: this.opened },
      );
      if (first && !pending.settled) {
        this.onEvent({ kind: 'error', error: `ws error (state=${readyState})` });
      }
      settle(new Error('websocket error'));
    };

    const onClose = (code: number, reason: string) => {
      this.opened = false;
      this._stopPing();
      this._clearConnectionTimers();
      addBreadcrumb('ws', `copilot closed code=${code} reason=${reason}`, code === 1000 ? 'info' : 'warning');
      if (code !== 1000) {
        captureMessage(
          'WebSocket closed abnormally (copilot)',
          'warning',
          { interview_id: this.interviewId, ws_close_code: code },
          { reason },
        );
      }
      const mayReconnect = !this._stopped && !FINAL_CLOSE_CODES.has(code);
      if (mayReconnect && this._reconnectAttempts < MAX_RECONNECT_ATTEMPTS) {
        this._scheduleReconnect();
      } else {
        this.onEvent({ kind: 'close', code, reason });
      }
      settle(new Error('websocket closed'));
    };
    ws.onclose = (e: CloseEvent) => onClose(e.code, e.reason);

    // A handshake that hangs ends as an abnormal close; the socket's own late events are dropped.
    this._connectTimer = setTimeout(() => {
      this._connectTimer = null;
      ws.onopen = null;
      ws.onmessage = null;
      ws.onerror = null;
      ws.onclose = null;
      try {
        ws.close();
      } catch {
        // Closing a socket that never opened may throw; it is dropped either way.
      }
      if (this.ws === ws) this.ws = null;
      onClose(1006, 'connect timeout');
    }, CONNECT_TIMEOUT_MS);
  }

  private _scheduleReconnect(): void {
    if (this._stopped || !this._connectOpts) return;
    this._reconnecting = true;
    this._reconnectAttempts += 1;
    const attempt = this._reconnectAttempts;
    const delay = reconnectDelay(attempt);
    addBreadcrumb('ws', `reconnect attempt ${attempt} in ${delay}ms`, 'info');
    this.onEvent({ kind: 'reconnecting', attempt, delay });
    this._reconnectTimer = setTimeout(() => {
      this._reconnectTimer = null;
      if (this._stopped) return;
      // A reconnection's own failure reports nothing to a caller.
      this._openSocket({ settled: false, resolve: () => {}, reject: () => {} }, false);
    }, delay);
  }

  private _handleMessage(data: unknown): void {
    let text: string;
    if (typeof data === 'string') text = data;
    else if (ArrayBuffer.isView(data)) text = utf8.decode(data);
    // Tag check rather than instanceof: the buffer may come from another realm.
    else if (Object.prototype.toString.call(data) === '[object ArrayBuffer]') {
      text = utf8.decode(new Uint8Array(data as ArrayBuffer));
    } else return;

    let msg: unknown;
    try {
      msg = JSON.parse(text);
    } catch {
      return;
    }
    if (msg === null || typeof msg !== 'object' || Array.isArray(msg)) return;
    const m = msg as Record<string, unknown>;
    switch (m.type) {
      case MSG_TRANSCRIPTION:
        this.onEvent({ kind: 'transcript', text: textOf(m.text) });
        break;
      case MSG_PREVIEW:
        this.onEvent({ kind: 'preview', text: textOf(m.text) });
        break;
      case MSG_AI_RESPONSE:
      case MSG_AI_RESPONSE_CHUNK: {
        const body = textOf(m.text) || textOf(m.content);
        const kind = m.type === MSG_AI_RESPONSE ? 'ai_done' : 'ai_chunk';
        const event: CopilotEvent =
          'response_id' in m
            ? { kind, text: body, response_id: m.response_id }
            : { kind, text: body };
        this.onEvent(event);
        break;
      }
      default:
        break;
    }
  }
}
