export type Role = 'q' | 'a';

export interface MessageRecord {
  id: number;
  role: Role;
  text: string;
  ts: number;
  streaming: boolean;
  response_id?: unknown;
}

export interface Conversation {
  messages: MessageRecord[];
  lastId: number;
}

export const EMPTY_CONVERSATION: Conversation = { messages: [], lastId: 0 };

/** Longest text a message keeps: the rest of a runaway text is dropped, an ellipsis marks the cut. */
export const MESSAGE_MAX_CHARS = 1 << 20;

function capped(text: string): string {
  if (text.length <= MESSAGE_MAX_CHARS) return text;
  const code = text.charCodeAt(MESSAGE_MAX_CHARS - 1);
  const end = code >= 0xd800 && code <= 0xdbff ? MESSAGE_MAX_CHARS - 1 : MESSAGE_MAX_CHARS;
  return `${text.slice(0, end)}…`;
}

function isCut(text: string): boolean {
  return text.length > MESSAGE_MAX_CHARS - 1 && text.endsWith('…');
}

export function pushMessage(
  c: Conversation,
  role: Role,
  text: string,
  streaming = false,
  responseId?: unknown,
  now = Date.now(),
): Conversation {
  const id = c.lastId + 1;
  const record: MessageRecord = { id, role, text: capped(text), ts: now, streaming };
  if (responseId !== undefined && responseId !== null && responseId !== '') {
    record.response_id = responseId;
  }
  return { messages: [...c.messages, record], lastId: id };
}

function findAnswer(messages: MessageRecord[], responseId: unknown): number {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m.role === 'a' && m.response_id === responseId) return i;
  }
  return -1;
}

/** Adds a chunk to the newest answer with the same response id, or starts a new answer. */
export function appendToA(c: Conversation, responseId: unknown, chunk: string): Conversation {
  const i = findAnswer(c.messages, responseId);
  if (i < 0) return pushMessage(c, 'a', chunk, true, responseId);
  const m = c.messages[i];
  if (m.streaming && isCut(m.text)) return c;
  const messages = c.messages.slice();
  messages[i] = { ...m, text: isCut(m.text) ? m.text : capped(m.text + chunk), streaming: true };
  return { ...c, messages };
}

/** Ends an answer: a non-empty final text replaces the streamed one. Unknown ids change nothing. */
export function finalizeA(c: Conversation, responseId: unknown, text: string): Conversation {
  const i = findAnswer(c.messages, responseId);
  if (i < 0) return c;
  const messages = c.messages.slice();
  messages[i] = { ...messages[i], text: text !== '' ? capped(text) : messages[i].text, streaming: false };
  return { ...c, messages };
}

/** Ends every answer still streaming, keeping its text; the same conversation when none streams. */
export function endStreaming(c: Conversation): Conversation {
  if (!c.messages.some((m) => m.streaming)) return c;
  return { ...c, messages: c.messages.map((m) => (m.streaming ? { ...m, streaming: false } : m)) };
}

export function resetConversation(seed?: string): Conversation {
  return seed === undefined ? EMPTY_CONVERSATION : pushMessage(EMPTY_CONVERSATION, 'a', seed);
}
