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

export function pushMessage(
  c: Conversation,
  role: Role,
  text: string,
  streaming = false,
  responseId?: unknown,
  now = Date.now(),
): Conversation {
  const id = c.lastId + 1;
  const record: MessageRecord = { id, role, text, ts: now, streaming };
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
  const messages = c.messages.slice();
  messages[i] = { ...messages[i], text: messages[i].text + chunk, streaming: true };
  return { ...c, messages };
}

/** Ends an answer: a non-empty final text replaces the streamed one. Unknown ids change nothing. */
export function finalizeA(c: Conversation, responseId: unknown, text: string): Conversation {
  const i = findAnswer(c.messages, responseId);
  if (i < 0) return c;
  const messages = c.messages.slice();
  messages[i] = { ...messages[i], text: text !== '' ? text : messages[i].text, streaming: false };
  return { ...c, messages };
}

export function resetConversation(seed?: string): Conversation {
  return seed === undefined ? EMPTY_CONVERSATION : pushMessage(EMPTY_CONVERSATION, 'a', seed);
}
