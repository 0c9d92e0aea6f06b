import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../test/fakeShell';
import {
  checkForDesktopUpdate,
  chooseDownloadUrl,
  DISMISS_KEY,
  dismissDesktopUpdate,
  dismissedVersion,
  isVersionGreater,
  platformKey,
} from './updateCheck';

const HOUR = 3_600_000;
const MAC = { platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)' };
const WINDOWS = { platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' };
const LINUX = { platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' };

afterEach(() => vi.unstubAllGlobals());

describe('isVersionGreater', () => {
  it.each([
    ['1.3.1', '1.3.0', true],
    ['1.3.0', '1.3.0', false],
    ['1.3', '1.3.0', false],
    ['1.3.0', '1.3', false],
    ['1.10.0', '1.9.9', true],
    ['1.9.9', '1.10.0', false],
    ['1.4.0-beta', '1.3.0', true],
    ['1.4.0-beta', '1.4.0', false],
    ['1.3.0-2', '1.3.0', true],
    ['v2.0.0', '1.3.0', true],
    ['1.3.0', '1.3.0-1', false],
  ])('%s > %s: %s', (next, current, expected) => {
    expect(isVersionGreater(next, current)).toBe(expected);
  });
});

describe('download address', () => {
  it.each([
    ['mac, own key', MAC, { downloads: { macos: 'https://a/mac.dmg', darwin: 'https://a/darwin.dmg' } }, 'https://a/mac.dmg'],
    ['mac, only darwin', MAC, { downloads: { darwin: 'https://a/darwin.dmg' } }, 'https://a/darwin.dmg'],
    ['windows', WINDOWS, { downloads: { macos: 'https://a/mac.dmg', win32: 'https://a/win.exe' } }, 'https://a/win.exe'],
    [
      'linux, own key',
      LINUX,
      { downloads: { macos: 'https://a/mac.dmg', linux: 'https://a/linux.deb' }, downloadUrl: 'https://a/any' },
      'https://a/linux.deb',
    ],
    ['linux, only downloadUrl', LINUX, { downloads: { macos: 'https://a/mac.dmg' }, downloadUrl: 'https://a/any' }, 'https://a/any'],
    ['linux, only url', LINUX, { downloads: { windows: 'https://a/w.exe' }, url: 'https://a/last' }, 'https://a/last'],
    [
      'linux never takes a macOS or Windows entry',
      LINUX,
      { downloads: { macos: 'https://a/mac.dmg', darwin: 'https://a/d.dmg', windows: 'https://a/w.exe', win32: 'https://a/w32.exe' } },
      null,
    ],
    ['linux skips a linux entry that is no address', LINUX, { downloads: { linux: 'linux.deb' }, url: 'http://a/u' }, 'http://a/u'],
    ['windows never takes the linux entry', WINDOWS, { downloads: { linux: 'https://a/linux.deb' } }, null],
    [
      'skips non-text, ftp and relative candidates',
      MAC,
      { downloads: { macos: 42, darwin: 'ftp://a/x' }, downloadUrl: '/relative', url: ' HTTPS://a/last ' },
      ' HTTPS://a/last ',
    ],
    ['no downloads object', MAC, { downloadUrl: 'http://a/plain' }, 'http://a/plain'],
    ['nothing usable', MAC, { downloads: { macos: 'mac.dmg' }, url: null }, null],
  ])('%s', (_name, nav, manifest, expected) => {
    expect(chooseDownloadUrl(manifest, platformKey(nav))).toBe(expected);
  });
});

describe('dismissal', () => {
  const now = Date.UTC(2026, 0, 10);

  it.each([
    [23 * HOUR, '1.3.1'],
    [25 * HOUR, null],
  ])('a dismissal %i ms old of the same version hides: %s', (age, expected) => {
    dismissDesktopUpdate('v1.3.1', now - age);
    expect(dismissedVersion(now)).toBe(expected);
  });

  it.each([
    ['not JSON', '{'],
    ['no version', '{"dismissedAt": 1}'],
    ['no time', '{"version": "1.3.1"}'],
  ])('ignores a record with %s', (_name, raw) => {
    localStorage.setItem(DISMISS_KEY, raw);
    expect(dismissedVersion(now)).toBeNull();
  });

  it('ignores an empty version', () => {
    dismissDesktopUpdate('  v ');
    expect(localStorage.getItem(DISMISS_KEY)).toBeNull();
  });
});

describe('checkForDesktopUpdate', () => {
  function manifestFetch(body: unknown, status = 200) {
    const fetchMock = vi.fn(async () => new Response(JSON.stringify(body), { status }));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }
  const MANIFEST = { version: 'v1.3.1', notes: '  Fixes.  ', publishedAt: '2026-01-01', downloads: { macos: 'https://a/mac.dmg' } };
  const options = { manifestUrl: 'https://updates.test/latest.json', isAppStore: false };

  it('answers the offer, fetching without any cache', async () => {
    installFakeShell({}, 'main');
    const fetchMock = manifestFetch(MANIFEST);
    await expect(checkForDesktopUpdate(options)).resolves.toEqual({
      version: '1.3.1',
      currentVersion: '1.3.0',
      notes: 'Fixes.',
      publishedAt: '2026-01-01',
      downloadUrl: 'https://a/mac.dmg',
    });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('https://updates.test/latest.json');
    expect(init).toMatchObject({ headers: { Accept: 'application/json' }, cache: 'no-store' });
  });

  it('makes no request in the App Store edition or without an address', async () => {
    installFakeShell({}, 'main');
    const fetchMock = manifestFetch(MANIFEST);
    await expect(checkForDesktopUpdate({ ...options, isAppStore: true })).resolves.toBeNull();
    await expect(checkForDesktopUpdate({ ...options, manifestUrl: '' })).resolves.toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    ['the same version', { ...MANIFEST, version: '1.3.0' }, 200],
    ['no version', { ...MANIFEST, version: undefined }, 200],
    ['no download address', { ...MANIFEST, downloads: {} }, 200],
    ['a failed request', MANIFEST, 404],
  ])('answers null for %s', async (_name, body, status) => {
    installFakeShell({}, 'main');
    manifestFetch(body, status);
    await expect(checkForDesktopUpdate(options)).resolves.toBeNull();
  });

  it('answers null for a version put off recently, and offers a newer one', async () => {
    installFakeShell({}, 'main');
    dismissDesktopUpdate('1.3.1');
    manifestFetch(MANIFEST);
    await expect(checkForDesktopUpdate(options)).resolves.toBeNull();
    manifestFetch({ ...MANIFEST, version: '1.3.2' });
    await expect(checkForDesktopUpdate(options)).resolves.toMatchObject({ version: '1.3.2' });
  });

  it.each([
    ['its Linux entry', 'https://a/linux.deb', { macos: 'https://a/mac.dmg', linux: 'https://a/linux.deb' }],
    ['only macOS and Windows entries', null, { macos: 'https://a/mac.dmg', windows: 'https://a/w.exe' }],
  ])('on Linux, a manifest with %s offers %s', async (_name, address, downloads) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(LINUX.userAgent);
    installFakeShell({}, 'main');
    manifestFetch({ ...MANIFEST, downloads });
    const result = await checkForDesktopUpdate(options);
    expect(result?.downloadUrl ?? null).toBe(address);
  });

  it('answers null outside the desktop shell', async () => {
    manifestFetch(MANIFEST);
    await expect(checkForDesktopUpdate(options)).resolves.toBeNull();
  });
});
