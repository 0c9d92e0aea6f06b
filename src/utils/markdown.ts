import MarkdownIt from 'markdown-it';

const SAFE_SCHEME_RE = /^(https?|ircs?|mailto|xmpp):/i;
const SCHEME_RE = /^[a-z][a-z0-9+.-]*:/i;

/** Relative addresses and a few plain schemes keep their value; any other address is emptied. */
export function safeLinkTarget(url: string): string {
  const trimmed = url.trim();
  if (!SCHEME_RE.test(trimmed)) return url;
  return SAFE_SCHEME_RE.test(trimmed) ? url : '';
}

// CommonMark without extensions; raw HTML is shown as text, never interpreted.
const md = new MarkdownIt('commonmark', { html: false });
const normalizeLink = md.normalizeLink.bind(md);
md.validateLink = () => true;
md.normalizeLink = (url: string) => {
  const safe = safeLinkTarget(url);
  return safe === '' ? '' : normalizeLink(safe);
};

export function renderMarkdown(text: string): string {
  return md.render(text);
}
