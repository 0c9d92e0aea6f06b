import { render, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { renderMarkdown } from '../utils/markdown';
import { Markdown } from './Markdown';

// Renderings that finish when the test says.
const renders = vi.hoisted(() => [] as { text: string; finish: () => void }[]);

vi.mock('../utils/markdownRenderer', () => ({
  RENDERS_OFF_THREAD: true,
  renderMarkdownOffThread: (text: string) =>
    new Promise<string>((resolve) => renders.push({ text, finish: () => resolve(renderMarkdown(text)) })),
}));

describe('Markdown rendered off the page thread', () => {
  it('never shows less text than it has shown: a rendering older than the plain text is set aside', async () => {
    const view = render(<Markdown text="An answe" />);
    await waitFor(() => expect(renders).toHaveLength(1));
    view.rerender(<Markdown text="An answer that goes on" />);
    await waitFor(() => expect(view.container.textContent).toBe('An answer that goes on'));

    renders[0].finish();
    await waitFor(() => expect(renders).toHaveLength(2));
    expect(view.container.textContent).toBe('An answer that goes on');
    expect(renders[1].text).toBe('An answer that goes on');

    renders[1].finish();
    await waitFor(() => expect(view.container.querySelector('p')?.textContent).toBe('An answer that goes on'));
  });
});
