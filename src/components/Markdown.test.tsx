import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../test/fakeShell';
import { Markdown } from './Markdown';

const ANSWER = [
  '[site](https://example.com/a)',
  '[plain](http://example.com/b)',
  '[mail](mailto:me@example.com)',
  '<https://auto.example.com>',
  '[relative](/elsewhere)',
  '[page](other.html)',
  '[unsafe](javascript:alert(1))',
  '[file](file:///etc/passwd)',
  '[chat](xmpp:me@example.com)',
].join(' ');

describe('links in Markdown', () => {
  it.each([
    ['site', 'https://example.com/a'],
    ['plain', 'http://example.com/b'],
    ['mail', 'mailto:me@example.com'],
    ['https://auto.example.com', 'https://auto.example.com'],
    ['relative', null],
    ['page', null],
    ['unsafe', null],
    ['file', null],
    ['chat', null],
  ])('a click on %j never follows the link and opens %j in the browser', async (name, opened) => {
    const shell = installFakeShell();
    render(<Markdown text={ANSWER} />);
    // An emptied address is no link role for the accessibility tree: find it by its text.
    const followed = fireEvent.click(screen.getByText(name).closest('a')!);
    expect(followed).toBe(false);
    await Promise.resolve();
    expect(shell.windowCalls).toEqual(opened === null ? [] : [`openUrl(${opened})`]);
  });

  it('says in its own words when the browser cannot be opened', async () => {
    installFakeShell();
    window.__QV__!.openUrl = () => Promise.reject('open `https://example.com/a`: Operation not supported');
    render(<Markdown text={ANSWER} />);
    fireEvent.click(screen.getByRole('link', { name: 'site' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not open https://example.com/a.');
    expect(screen.getByRole('alert')).not.toHaveTextContent('Operation not supported');
  });

  it('says so outside the desktop shell too', async () => {
    render(<Markdown text={ANSWER} />);
    fireEvent.click(screen.getByRole('link', { name: 'mail' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not open mailto:me@example.com.');
  });
});
