import { describe, expect, it } from 'vitest';
import {
  appendToA,
  EMPTY_CONVERSATION,
  endStreaming,
  finalizeA,
  MESSAGE_MAX_CHARS,
  pushMessage,
  resetConversation,
} from './conversation';

const texts = (c: { messages: { role: string; text: string; streaming: boolean }[] }) =>
  c.messages.map((m) => [m.role, m.text, m.streaming]);

describe('conversation', () => {
  it('merges chunks into their answer even after a question arrived', () => {
    let c = appendToA(EMPTY_CONVERSATION, 'r1', 'Hel');
    c = appendToA(c, 'r1', 'lo ');
    c = pushMessage(c, 'q', 'Next question?');
    c = appendToA(c, 'r1', 'world');
    expect(texts(c)).toEqual([
      ['a', 'Hello world', true],
      ['q', 'Next question?', false],
    ]);
    c = finalizeA(c, 'r1', 'Hello, world.');
    expect(texts(c)[0]).toEqual(['a', 'Hello, world.', false]);
  });

  it('ends every streaming answer as it stands, and leaves a conversation without one as it is', () => {
    let c = appendToA(EMPTY_CONVERSATION, 'r1', 'cut ');
    c = pushMessage(c, 'q', 'Question?');
    c = appendToA(c, 'r2', 'also cut');
    const ended = endStreaming(c);
    expect(texts(ended)).toEqual([
      ['a', 'cut ', false],
      ['q', 'Question?', false],
      ['a', 'also cut', false],
    ]);
    expect(ended.messages[1]).toBe(c.messages[1]);
    expect(endStreaming(ended)).toBe(ended);
  });

  it('keeps the streamed text on an empty final text and ignores unknown ids', () => {
    let c = appendToA(EMPTY_CONVERSATION, 'r1', 'streamed');
    expect(finalizeA(c, 'nope', 'other')).toBe(c);
    c = finalizeA(c, 'r1', '');
    expect(texts(c)).toEqual([['a', 'streamed', false]]);
  });

  it('adds a chunk without id to the newest answer without id, such as the seed', () => {
    let c = resetConversation('Tell me about yourself.');
    c = appendToA(c, 'r1', 'other answer');
    c = appendToA(c, undefined, ' more');
    expect(texts(c)).toEqual([
      ['a', 'Tell me about yourself. more', true],
      ['a', 'other answer', true],
    ]);
  });

  it('numbers records from 1 after every reset and stores only non-empty ids', () => {
    let c = pushMessage(resetConversation(), 'q', 'a');
    c = pushMessage(c, 'a', 'b', true, '');
    expect(c.messages.map((m) => m.id)).toEqual([1, 2]);
    expect('response_id' in c.messages[1]).toBe(false);
    expect(resetConversation('seed').messages[0]).toMatchObject({ id: 1, role: 'a', streaming: false });
    expect(resetConversation().messages).toEqual([]);
  });

  describe('a runaway text keeps its first MESSAGE_MAX_CHARS characters and an ellipsis', () => {
    const big = 'x'.repeat(MESSAGE_MAX_CHARS + 10);
    const kept = 'x'.repeat(MESSAGE_MAX_CHARS) + '…';
    it.each([
      ['one huge chunk', () => appendToA(EMPTY_CONVERSATION, 'r', big)],
      ['chunks that add up', () => appendToA(appendToA(EMPTY_CONVERSATION, 'r', big.slice(0, 100)), 'r', big.slice(100))],
      ['a huge final text', () => finalizeA(appendToA(EMPTY_CONVERSATION, 'r', 'a'), 'r', big)],
      ['a huge question', () => pushMessage(EMPTY_CONVERSATION, 'q', big)],
    ])('%s', (_, make) => {
      expect(make().messages[0].text).toBe(kept);
    });

    it('ignores chunks once the answer is cut', () => {
      const c = appendToA(EMPTY_CONVERSATION, 'r', big);
      expect(appendToA(c, 'r', 'more')).toBe(c);
    });

    it('does not split a surrogate pair', () => {
      const text = 'x'.repeat(MESSAGE_MAX_CHARS - 1) + '😀'.repeat(4);
      expect(appendToA(EMPTY_CONVERSATION, 'r', text).messages[0].text).toBe('x'.repeat(MESSAGE_MAX_CHARS - 1) + '…');
    });
  });
});
