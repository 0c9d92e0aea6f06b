import { render } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { appendToA, EMPTY_CONVERSATION, pushMessage, type Conversation } from './conversation';
import { MessageList } from './MessageList';

const work = vi.hoisted(() => ({ rows: 0, parses: 0 }));

vi.mock('../../components/Markdown', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../components/Markdown')>();
  return {
    ...original,
    Markdown: (props: Parameters<typeof original.Markdown>[0]) => {
      work.rows += 1;
      return original.Markdown(props);
    },
  };
});

vi.mock('../../utils/markdown', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../utils/markdown')>();
  return {
    ...original,
    renderMarkdown: (text: string) => {
      work.parses += 1;
      return original.renderMarkdown(text);
    },
  };
});

/** A conversation of `count` messages: finished questions and answers, then a streaming answer. */
function conversation(count: number): Conversation {
  let c = EMPTY_CONVERSATION;
  for (let i = 1; i < count; i++) {
    c = i % 2 ? pushMessage(c, 'q', `Question ${i}?`) : pushMessage(c, 'a', `**Answer** ${i}\n\n- point`, false, `r${i}`);
  }
  return appendToA(c, 'live', 'Streaming ');
}

beforeEach(() => {
  work.rows = 0;
  work.parses = 0;
});

describe('work per streamed chunk', () => {
  it.each([10, 700])('at %i messages, one chunk draws and parses the streaming answer only', (count) => {
    let c = conversation(count);
    const { container, rerender } = render(<MessageList messages={c.messages} partialQ="" emptyHint="" />);
    expect(container.querySelectorAll('.copilot-msg')).toHaveLength(count);
    work.rows = 0;
    work.parses = 0;
    c = appendToA(c, 'live', 'answer');
    rerender(<MessageList messages={c.messages} partialQ="" emptyHint="" />);
    expect(container.querySelector('.copilot-msg.is-last')?.textContent).toBe('Streaming answer');
    expect({ rows: work.rows, parses: work.parses }).toEqual({ rows: 1, parses: 1 });
    // Drawing hundreds of rows in jsdom is slow on a loaded machine.
  }, 60_000);

  it('redraws the row that stops being the last one when a message is added', () => {
    let c = conversation(10);
    const { container, rerender } = render(<MessageList messages={c.messages} partialQ="" emptyHint="" />);
    work.rows = 0;
    c = pushMessage(c, 'q', 'Next?');
    rerender(<MessageList messages={c.messages} partialQ="" emptyHint="" />);
    const rows = [...container.querySelectorAll('.copilot-msg')];
    expect(rows.filter((r) => r.classList.contains('is-last'))).toEqual([rows.at(-1)]);
    expect(work.rows).toBe(1);
  });
});
