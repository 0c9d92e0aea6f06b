import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../test/fakeShell';
import { DISMISS_KEY } from '../utils/updateCheck';
import { UpdatePrompt } from './UpdatePrompt';

const MANIFEST = { version: '1.3.1', notes: 'Faster start.', downloads: { macos: 'https://a/mac.dmg' } };

function stubManifest() {
  const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => new Response(JSON.stringify(MANIFEST)));
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

beforeEach(() => vi.useFakeTimers());

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('UpdatePrompt', () => {
  it('asks for the manifest only after 1.5 s', () => {
    installFakeShell({}, 'main');
    const fetchMock = stubManifest();
    render(<UpdatePrompt />);
    act(() => vi.advanceTimersByTime(1499));
    expect(fetchMock).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('makes no request when the page goes away before 1.5 s or while disabled', () => {
    installFakeShell({}, 'main');
    const fetchMock = stubManifest();
    const { unmount } = render(<UpdatePrompt />);
    act(() => vi.advanceTimersByTime(1000));
    unmount();
    render(<UpdatePrompt enabled={false} />);
    act(() => vi.advanceTimersByTime(5000));
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('aborts the request in flight when it goes away', () => {
    installFakeShell({}, 'main');
    const fetchMock = vi.fn((_url: string, _init?: RequestInit) => new Promise<Response>(() => {}));
    vi.stubGlobal('fetch', fetchMock);
    const { unmount } = render(<UpdatePrompt />);
    act(() => vi.advanceTimersByTime(1500));
    const signal = fetchMock.mock.calls[0][1]?.signal;
    expect(signal?.aborted).toBe(false);
    unmount();
    expect(signal?.aborted).toBe(true);
  });

  it('Later puts the shown version off; a failed Download keeps the prompt', async () => {
    const shell = installFakeShell({}, 'main');
    stubManifest();
    render(<UpdatePrompt />);
    act(() => vi.advanceTimersByTime(1500));
    vi.useRealTimers();
    const dialog = await screen.findByRole('dialog', { name: 'Quorvenith 1.3.1' });
    expect(dialog).toHaveTextContent('You are using 1.3.0.');
    expect(dialog).toHaveTextContent('Faster start.');

    window.__QV__!.openUrl = () => Promise.reject(new Error('no browser'));
    fireEvent.click(screen.getByRole('button', { name: 'Download' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Download' })).toBeEnabled());
    expect(localStorage.getItem(DISMISS_KEY)).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(JSON.parse(localStorage.getItem(DISMISS_KEY)!)).toMatchObject({ version: '1.3.1' });
    expect(shell.windowCalls).toEqual([]);
  });

  it('on Linux, Download opens the Linux installer of the manifest', async () => {
    vi.spyOn(window.navigator, 'userAgent', 'get').mockReturnValue(
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
    );
    const shell = installFakeShell({}, 'main');
    const downloads = { macos: 'https://a/mac.dmg', windows: 'https://a/win.exe', linux: 'https://a/linux.deb' };
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ version: '1.3.1', downloads }))));
    render(<UpdatePrompt />);
    act(() => vi.advanceTimersByTime(1500));
    vi.useRealTimers();
    fireEvent.click(await screen.findByRole('button', { name: 'Download' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(shell.windowCalls).toEqual(['openUrl(https://a/linux.deb)']);
  });
});
