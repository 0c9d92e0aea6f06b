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

/** Longest part of an answer that is rendered as Markdown; the rest shows as plain text. */
export const MARKDOWN_MAX_CHARS = 32 * 1024;
/** Longest run of quote markers, list markers and indentation that opens a line. */
export const MARKDOWN_MAX_LINE_PREFIX = 48;

export function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** Columns of the container prefix (indentation, ">" and list markers) that opens a line. */
function linePrefix(text: string, start: number, limit: number): number {
  let i = start;
  let width = 0;
  while (i < text.length && width <= limit) {
    const c = text[i];
    if (c === ' ' || c === '>') {
      width += 1;
      i += 1;
    } else if (c === '\t') {
      width += 4;
      i += 1;
    } else if ((c === '-' || c === '*' || c === '+') && (text[i + 1] === ' ' || text[i + 1] === '\t')) {
      width += 2;
      i += 2;
    } else {
      let j = i;
      while (j < text.length && j - i < 9 && text[j] >= '0' && text[j] <= '9') j++;
      if (j === i || (text[j] !== '.' && text[j] !== ')') || (text[j + 1] !== ' ' && text[j + 1] !== '\t')) break;
      width += j + 2 - i;
      i = j + 2;
    }
  }
  return width;
}

/**
 * Splits an answer into the part rendered as Markdown and the rest, shown as plain text:
 * the Markdown part ends at a line break before MARKDOWN_MAX_CHARS (or at that length when
 * the first line is longer), and before the first line whose nesting prefix is longer than
 * MARKDOWN_MAX_LINE_PREFIX.
 */
export function splitMarkdown(text: string): { markdown: string; rest: string } {
  let cut = 0;
  while (cut < text.length && linePrefix(text, cut, MARKDOWN_MAX_LINE_PREFIX) <= MARKDOWN_MAX_LINE_PREFIX) {
    const lineEnd = text.indexOf('\n', cut);
    const next = lineEnd < 0 ? text.length : lineEnd + 1;
    if (next > MARKDOWN_MAX_CHARS) {
      if (cut === 0) {
        cut = MARKDOWN_MAX_CHARS;
        if (isHighSurrogate(text.charCodeAt(cut - 1))) cut -= 1;
      }
      break;
    }
    cut = next;
  }
  return { markdown: text.slice(0, cut), rest: text.slice(cut) };
}
