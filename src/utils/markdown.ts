import { micromark } from 'micromark';

/**
 * CommonMark without extensions. Raw HTML is escaped into text, and link and image
 * addresses with a scheme outside the safe list are emptied.
 */
export function renderMarkdown(text: string): string {
  return micromark(text, { allowDangerousHtml: false, allowDangerousProtocol: false });
}
