import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_CONVERSATION, pushMessage } from './conversation';
import { MessageList } from './MessageList';

/** An IntersectionObserver whose reports the test makes. */
class FakeObserver {
  static last: FakeObserver | null = null;
  readonly observed = new Set<Element>();
  constructor(private readonly report: IntersectionObserverCallback) {
    FakeObserver.last = this;
  }
  observe(e: Element) {
    this.observed.add(e);
  }
  unobserve(e: Element) {
    this.observed.delete(e);
  }
  disconnect() {
    this.observed.clear();
  }
  /** Reports every observed block: near when its first message is in `near`. */
  show(near: number[]) {
    const entries = [...this.observed].map((target) => ({
      target,
      isIntersecting: near.includes(Number((target as HTMLElement).dataset.start)),
    }));
    act(() => this.report(entries as unknown as IntersectionObserverEntry[], this as unknown as IntersectionObserver));
  }
}

function messages(count: number) {
  let c = EMPTY_CONVERSATION;
  for (let i = 0; i < count; i++) c = pushMessage(c, i % 2 ? 'a' : 'q', `Message ${i}`);
  return c.messages;
}

beforeEach(() => vi.stubGlobal('IntersectionObserver', FakeObserver));
afterEach(() => vi.unstubAllGlobals());

describe('a long conversation', () => {
  it('draws the blocks near view and the newest ones; the others keep their place and height', () => {
    const all = messages(200);
    const { container } = render(<MessageList messages={all} partialQ="" emptyHint="" />);
    expect(container.querySelectorAll('.copilot-msg')).toHaveLength(200);
    Object.defineProperty(container.querySelector('[data-start="0"]'), 'offsetHeight', { value: 345 });

    FakeObserver.last!.show([192]);
    const drawn = [...container.querySelectorAll('.copilot-msg')].map((m) => m.textContent);
    expect(drawn).toEqual(all.slice(160).map((m) => m.text));
    const spacers = [...container.querySelectorAll<HTMLElement>('[data-messages]')];
    expect(spacers.map((s) => [s.dataset.start, s.dataset.messages])).toEqual(
      [0, 32, 64, 96, 128].map((start) => [String(start), '32']),
    );
    expect(spacers[0].style.height).toBe('345px');

    // Scrolled back to the start: its messages are drawn again.
    FakeObserver.last!.show([0, 192]);
    expect(container.querySelector('[data-start="0"]')!.textContent).toBe(
      all
        .slice(0, 32)
        .map((m) => m.text)
        .join(''),
    );
    expect(container.querySelectorAll('[data-messages]')).toHaveLength(4);
  });

  it('keeps every block of a short conversation drawn', () => {
    const { container } = render(<MessageList messages={messages(60)} partialQ="" emptyHint="" />);
    FakeObserver.last!.show([]);
    expect(container.querySelectorAll('.copilot-msg')).toHaveLength(60);
  });
});
