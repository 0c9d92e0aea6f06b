import { useMemo } from 'react';
import { insertAtEnd, renderMarkdown } from '../utils/markdown';

interface Props {
  text: string;
  className?: string;
  /** Markup placed after the last character, inside the last block (a streaming cursor). */
  cursor?: string;
}

/** Markdown from outside; the renderer escapes raw HTML, so the markup is safe to insert. */
export function Markdown({ text, className, cursor }: Props) {
  const html = useMemo(() => {
    const rendered = renderMarkdown(text);
    return cursor === undefined ? rendered : insertAtEnd(rendered, cursor);
  }, [text, cursor]);
  return <div className={className} dangerouslySetInnerHTML={{ __html: html }} />;
}
