import { describe, expect, it } from 'vitest';
import { patchHtml } from './patchHtml';

function patched(from: string, to: string) {
  const target = document.createElement('div');
  target.innerHTML = from;
  const before = Array.from(target.querySelectorAll('*'));
  patchHtml(target, to);
  const after = new Set(target.querySelectorAll('*'));
  return { target, kept: before.filter((node) => after.has(node)).map((node) => node.outerHTML) };
}

describe('patchHtml', () => {
  it.each([
    ['a paragraph that grows', '<p>One</p>\n<p>Tw</p>', '<p>One</p>\n<p>Two words</p>'],
    ['a new paragraph', '<p>One</p>', '<p>One</p>\n<p>Two</p>'],
    ['a list that grows', '<ul>\n<li>a</li>\n</ul>', '<ul>\n<li>a</li>\n<li>b <strong>c</strong></li>\n</ul>'],
    ['a block that changes its kind', '<p>One</p>\n<p>- a</p>', '<p>One</p>\n<ul>\n<li>a</li>\n</ul>'],
    ['a shorter text', '<p>One</p>\n<p>Two</p>\n<p>Three</p>', '<p>One</p>'],
    ['a changed address', '<p><a href="https://a.test/">x</a></p>', '<p><a href="https://b.test/">x</a></p>'],
    ['a cursor that moves on', '<p>One<span class="c"></span></p>', '<p>One</p>\n<p>Two<span class="c"></span></p>'],
    ['nothing', '<p>One</p>', ''],
  ])('leaves the same markup as a fresh rendering: %s', (_, from, to) => {
    const fresh = document.createElement('div');
    fresh.innerHTML = to;
    expect(patched(from, to).target.innerHTML).toBe(fresh.innerHTML);
  });

  it('keeps the nodes of what stays the same', () => {
    const { kept } = patched('<p>One</p>\n<ul>\n<li>a</li>\n<li>b</li>\n</ul>', '<p>One</p>\n<ul>\n<li>a</li>\n<li>bc</li>\n</ul>');
    expect(kept).toEqual(['<p>One</p>', '<ul>\n<li>a</li>\n<li>bc</li>\n</ul>', '<li>a</li>', '<li>bc</li>']);
  });

  it('replaces an element whose attributes changed', () => {
    const { kept } = patched('<p><a href="https://a.test/">x</a></p>', '<p><a href="https://b.test/">x</a></p>');
    expect(kept).toEqual(['<p><a href="https://b.test/">x</a></p>']);
  });
});
