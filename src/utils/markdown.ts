import { micromark } from 'micromark';

/**
 * CommonMark without extensions. Raw HTML is escaped into text, and link and image
 * addresses with a scheme outside the safe list are emptied.
 */
export function renderMarkdown(text: string): string {
  return micromark(text, { allowDangerousHtml: false, allowDangerousProtocol: false });
}

/**
 * Inserts markup after the last character of the last block of rendered Markdown: inside
 * the last paragraph, list item, quote or code line, but after a closing link.
 */
export function insertAtEnd(html: string, markup: string): string {
  let at = html.length;
  for (;;) {
    while (at > 0 && html[at - 1] === '\n') at--;
    // Text never holds a bare ">", so one ends a tag.
    if (at === 0 || html[at - 1] !== '>') break;
    const open = html.lastIndexOf('<', at - 1);
    const tag = html.slice(open, at);
    if (!tag.startsWith('</') || tag === '</a>') break;
    at = open;
  }
  return html.slice(0, at) + markup + html.slice(at);
}
