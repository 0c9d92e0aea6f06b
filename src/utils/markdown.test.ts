import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdown';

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
