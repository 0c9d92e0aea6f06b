import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { MessageRecord } from './conversation';
import { MessageList } from './MessageList';

function streaming(text: string): MessageRecord[] {
  return [{ id: 1, role: 'a', text, ts: 0, streaming: true, response_id: 'r' }];
}

describe('streaming answer', () => {
  it.each([
    ['a paragraph', 'Some text', 'p', 'Some text'],
    ['a list item', 'Intro\n\n- one\n- two', 'li', 'two'],
    ['a quoted paragraph', '> quoted\n> more', 'blockquote p', 'quoted\nmore'],
    ['an open code block', '```\nlet a = 1;\nlet b', 'pre code', 'let a = 1;\nlet b'],
    ['a closed code block', '```\nx\n```', 'pre code', 'x'],
    ['strong text', 'a **bold**', 'p', 'a bold'],
    ['a heading', '# Title', 'h1', 'Title'],
  ])('keeps %s as its block, the cursor after its last character', (_, text, block, content) => {
    const { container } = render(<MessageList messages={streaming(text)} partialQ="" emptyHint="" />);
    const cursor = container.querySelectorAll('.copilot-cursor');
    expect(cursor).toHaveLength(1);
    const last = [...container.querySelectorAll(`.copilot-md ${block}`)].at(-1);
    expect(last).toBeDefined();
    expect(last!.contains(cursor[0])).toBe(true);
    expect(last!.textContent!.trimEnd()).toBe(content);
    // Nothing of the block but white space comes after the cursor.
    const after = document.createRange();
    after.setStartAfter(cursor[0]);
    after.setEnd(last!, last!.childNodes.length);
    expect(after.toString().trim()).toBe('');
  });

  it('puts the cursor after a link that ends the answer, not inside it', () => {
    const { container } = render(
      <MessageList messages={streaming('see [docs](https://example.com)')} partialQ="" emptyHint="" />,
    );
    const cursor = container.querySelector('.copilot-cursor')!;
    expect(cursor.closest('a')).toBeNull();
    expect(cursor.previousElementSibling?.tagName).toBe('A');
    expect(cursor.parentElement?.tagName).toBe('P');
  });

  it('shows no cursor once the answer is final', () => {
    const final = streaming('- one').map((m) => ({ ...m, streaming: false }));
    const { container } = render(<MessageList messages={final} partialQ="" emptyHint="" />);
    expect(container.querySelector('.copilot-cursor')).toBeNull();
    expect(container.querySelector('.copilot-md li')?.textContent).toBe('one');
  });
});
