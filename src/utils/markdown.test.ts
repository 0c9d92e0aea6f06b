import { describe, expect, it } from 'vitest';
import { MARKDOWN_MAX_CHARS, MARKDOWN_MAX_LINE_PREFIX, renderMarkdown, splitMarkdown } from './markdown';

function dom(markdown: string): HTMLElement {
  const div = document.createElement('div');
  div.innerHTML = renderMarkdown(markdown);
  return div;
}

describe('markdown rendering', () => {
  it('renders CommonMark', () => {
    const d = dom('**bold** and `code`\n\n- one\n- two');
    expect(d.querySelector('strong')?.textContent).toBe('bold');
    expect(d.querySelector('code')?.textContent).toBe('code');
    expect(d.querySelectorAll('li')).toHaveLength(2);
  });

  it.each([
    '<img src=x onerror="window.__pwned=1">',
    '<script>window.__pwned=1</script>',
    '<div>\n<iframe src="javascript:alert(1)"></iframe>\n</div>',
    'inline <b onclick="x()">tag</b> text',
  ])('shows raw HTML as text: %s', (source) => {
    const d = dom(source);
    expect(d.querySelector('img, script, iframe, b, div')).toBeNull();
    expect(d.textContent).toContain('<');
  });

  it.each([
    ['[a](javascript:alert(1))', ''],
    ['[a](JAVASCRIPT:alert(1))', ''],
    ['[a](file:///etc/passwd)', ''],
    ['[a](data:text/html,x)', ''],
    ['[a](vbscript:x)', ''],
    ['[a](https://example.com/x)', 'https://example.com/x'],
    ['[a](HTTP://example.com)', 'HTTP://example.com'],
    ['[a](mailto:me@example.com)', 'mailto:me@example.com'],
    ['[a](xmpp:me@example.com)', 'xmpp:me@example.com'],
    ['[a](ircs://irc.example.com)', 'ircs://irc.example.com'],
    ['[a](/relative/path)', '/relative/path'],
  ])('link %s keeps the address %j', (source, href) => {
    expect(dom(source).querySelector('a')?.getAttribute('href')).toBe(href);
  });

  it.each([
    ['![x](javascript:alert(1))', ''],
    ['![x](file:///etc/passwd)', ''],
    ['![x](https://example.com/a.png)', 'https://example.com/a.png'],
    ['![x](img/a.png)', 'img/a.png'],
  ])('image %s keeps the source %j', (source, src) => {
    expect(dom(source).querySelector('img')?.getAttribute('src')).toBe(src);
  });
});

describe('splitting an answer into Markdown and plain text', () => {
  const deepList = Array.from({ length: 40 }, (_, i) => `${'  '.repeat(i)}- level ${i}`).join('\n');
  const firstTooDeep = deepList.indexOf(`${'  '.repeat(24)}- level 24`);
  const long = `${'a'.repeat(MARKDOWN_MAX_CHARS - 10)}\nnext line\nmore`;
  it.each([
    ['a short answer', '# Title\n\n- a\n- b', 16],
    ['an answer over the size bound, at a line break', long, MARKDOWN_MAX_CHARS - 9],
    ['one line over the size bound', 'b'.repeat(MARKDOWN_MAX_CHARS + 5), MARKDOWN_MAX_CHARS],
    ['a surrogate pair at the size bound', `${'c'.repeat(MARKDOWN_MAX_CHARS - 1)}😀😀`, MARKDOWN_MAX_CHARS - 1],
    ['100,000 ">"', `intro\n${'>'.repeat(100_000)} deep`, 6],
    ['"> " nested past the bound', `${'> '.repeat(30)}x`, 0],
    ['a list nested past the bound', deepList, firstTooDeep],
    ['list markers on one line', `${'- '.repeat(30)}x`, 0],
    ['ordered markers on one line', `${'1. '.repeat(20)}x`, 0],
    ['a code block indented within the bound', `- a\n\n      code\n`, 16],
  ])('%s', (_, text, cut) => {
    const { markdown, rest } = splitMarkdown(text);
    expect([markdown.length, markdown + rest]).toEqual([cut, text]);
  });

  it('keeps nesting up to the bound as Markdown', () => {
    const prefix = '>'.repeat(MARKDOWN_MAX_LINE_PREFIX - 1);
    expect(splitMarkdown(`${prefix} x`).rest).toBe('');
    expect(splitMarkdown(`${prefix}> x`).markdown).toBe('');
  });
});
