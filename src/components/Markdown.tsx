import { useMemo } from 'react';
import { renderMarkdown } from '../utils/markdown';

/** Markdown from outside; the renderer escapes raw HTML, so the markup is safe to insert. */
export function Markdown({ text, className }: { text: string; className?: string }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  return <div className={className} dangerouslySetInnerHTML={{ __html: html }} />;
}
