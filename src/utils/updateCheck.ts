import { IS_APP_STORE, UPDATE_MANIFEST_URL } from './endpoints';
import { runsOnLinux } from './platform';
import { app } from './shell';

export interface UpdateResult {
  version: string;
  currentVersion: string;
  notes: string;
  publishedAt: string;
  downloadUrl: string;
}

export const UPDATE_CHECK_DELAY_MS = 1500;
export const DISMISS_LIFETIME_MS = 24 * 60 * 60 * 1000;
export const DISMISS_KEY = 'qv.update.dismissedVersion';

type Manifest = Record<string, unknown>;
export type PlatformKey = 'macos' | 'windows' | 'linux';

/** Text form, trimmed, one leading "v" or "V" removed. */
export function cleanVersion(value: unknown): string {
  const text = value === undefined || value === null ? '' : String(value);
  return text.trim().replace(/^[vV]/, '');
}

function versionParts(version: string): number[] {
  const parts: number[] = [];
  for (const part of cleanVersion(version).split(/[.-]/)) {
    const digits = /^\d+/.exec(part);
    if (digits) parts.push(parseInt(digits[0], 10));
  }
  return parts;
}

export function isVersionGreater(next: string, current: string): boolean {
  const a = versionParts(next);
  const b = versionParts(current);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

export function platformKey(nav: { platform?: string; userAgent?: string }): PlatformKey {
  const text = `${nav.platform ?? ''} ${nav.userAgent ?? ''}`;
  if (text.toLowerCase().includes('win')) return 'windows';
  return runsOnLinux(text) ? 'linux' : 'macos';
}

// Linux has no second name for its entry; the other platforms' installers are never offered there.
const ALIASES: Record<PlatformKey, string | null> = { macos: 'darwin', windows: 'win32', linux: null };

export function chooseDownloadUrl(manifest: Manifest, key: PlatformKey): string | null {
  const downloads =
    manifest.downloads && typeof manifest.downloads === 'object'
      ? (manifest.downloads as Record<string, unknown>)
      : {};
  const alias = ALIASES[key];
  const candidates = [
    downloads[key],
    alias ? downloads[alias] : undefined,
    manifest.downloadUrl,
    manifest.url,
  ];
  for (const c of candidates) {
    if (typeof c === 'string' && /^https?:\/\//i.test(c.trim())) return c;
  }
  return null;
}

/** The version put off less than 24 hours ago, or null. */
export function dismissedVersion(now: number = Date.now()): string | null {
  try {
    const raw = localStorage.getItem(DISMISS_KEY);
    if (!raw) return null;
    const record = JSON.parse(raw) as { version?: unknown; dismissedAt?: unknown } | null;
    if (!record || typeof record !== 'object' || record.version === undefined || record.version === null) {
      return null;
    }
    const at = Number(record.dismissedAt ?? 0);
    if (!(now - at <= DISMISS_LIFETIME_MS)) return null;
    return cleanVersion(record.version) || null;
  } catch {
    return null;
  }
}

export function dismissDesktopUpdate(version: string, now: number = Date.now()): void {
  const cleaned = cleanVersion(version);
  if (!cleaned) return;
  try {
    localStorage.setItem(DISMISS_KEY, JSON.stringify({ version: cleaned, dismissedAt: now }));
  } catch {
    // The prompt may simply return at the next start.
  }
}

export interface CheckOptions {
  signal?: AbortSignal;
  manifestUrl?: string;
  isAppStore?: boolean;
  now?: () => number;
}

async function fetchManifest(url: string, signal?: AbortSignal): Promise<Manifest> {
  const res = await fetch(url, { headers: { Accept: 'application/json' }, cache: 'no-store', signal });
  if (!res.ok) throw new Error('Update manifest request failed.');
  const body: unknown = await res.json();
  if (!body || typeof body !== 'object') throw new Error('Update manifest is not an object.');
  return body as Manifest;
}

/** Resolves with the offered update, or null; never fails. */
export async function checkForDesktopUpdate(options: CheckOptions = {}): Promise<UpdateResult | null> {
  const {
    signal,
    manifestUrl = UPDATE_MANIFEST_URL,
    isAppStore = IS_APP_STORE,
    now = Date.now,
  } = options;
  if (isAppStore || !manifestUrl) return null;
  try {
    const [currentVersion, manifest] = await Promise.all([app.version(), fetchManifest(manifestUrl, signal)]);
    const version = cleanVersion(manifest.version);
    if (!version) return null;
    if (!isVersionGreater(version, currentVersion)) return null;
    if (dismissedVersion(now()) === version) return null;
    const downloadUrl = chooseDownloadUrl(manifest, platformKey(navigator));
    if (!downloadUrl) return null;
    return {
      version,
      currentVersion,
      notes: typeof manifest.notes === 'string' ? manifest.notes.trim() : '',
      publishedAt: typeof manifest.publishedAt === 'string' ? manifest.publishedAt : '',
      downloadUrl,
    };
  } catch {
    return null;
  }
}
