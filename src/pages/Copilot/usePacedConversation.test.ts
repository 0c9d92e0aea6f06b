import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appendToA, finalizeA } from './conversation';
import { STREAM_SHOW_MS, usePacedConversation } from './usePacedConversation';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup() {
  const hook = renderHook(() => usePacedConversation());
  const chunk = (text: string) =>
    act(() => hook.result.current.showStreamed(appendToA(hook.result.current.conversationRef.current, 'r1', text)));
  const shownText = () => hook.result.current.conversation.messages.map((m) => m.text).join('|');
  return { hook, chunk, shownText };
}

describe('usePacedConversation', () => {
  it('shows the first chunk at once and the newest of a burst once per period', () => {
    const { chunk, shownText, hook } = setup();
    chunk('A');
    expect(shownText()).toBe('A');
    chunk('B');
    chunk('C');
    expect(shownText()).toBe('A');
    expect(hook.result.current.conversationRef.current.messages[0].text).toBe('ABC');
    act(() => vi.advanceTimersByTime(STREAM_SHOW_MS));
    expect(shownText()).toBe('ABC');
    // A quiet period ends the pacing: the next chunk shows at once again.
    act(() => vi.advanceTimersByTime(STREAM_SHOW_MS));
    chunk('D');
    expect(shownText()).toBe('ABCD');
  });

  it('shows any other change at once, with the chunks held before it', () => {
    const { chunk, shownText, hook } = setup();
    chunk('A');
    chunk('B');
    act(() => hook.result.current.setConversation(finalizeA(hook.result.current.conversationRef.current, 'r1', '')));
    expect(shownText()).toBe('AB');
    expect(hook.result.current.conversation.messages[0].streaming).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('leaves no timer behind when the page goes', () => {
    const { chunk, hook } = setup();
    chunk('A');
    chunk('B');
    hook.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
