export type ThemePreference = 'dark' | 'light' | 'system';
export type ResolvedTheme = 'dark' | 'light';

const LIGHT_QUERY = '(prefers-color-scheme: light)';

export function normalizeTheme(value: unknown): ThemePreference {
  return value === 'light' || value === 'system' || value === 'dark' ? value : 'dark';
}

function lightQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  return window.matchMedia(LIGHT_QUERY);
}

export function getSystemTheme(): ResolvedTheme {
  return lightQuery()?.matches ? 'light' : 'dark';
}

export function resolveTheme(preference: unknown): ResolvedTheme {
  const p = normalizeTheme(preference);
  return p === 'system' ? getSystemTheme() : p;
}

export function applyTheme(preference: unknown): ResolvedTheme {
  if (typeof document === 'undefined') return 'dark';
  const p = normalizeTheme(preference);
  const resolved = resolveTheme(p);
  const root = document.documentElement;
  root.setAttribute('data-theme', resolved);
  root.setAttribute('data-theme-preference', p);
  root.style.colorScheme = resolved;
  return resolved;
}

/** For "system", calls the listener on every appearance change; answers the unsubscribe. */
export function subscribeToSystemTheme(
  preference: unknown,
  listener: (theme: ResolvedTheme) => void,
): () => void {
  const mq = normalizeTheme(preference) === 'system' ? lightQuery() : null;
  if (!mq) return () => {};
  const onChange = (e: MediaQueryListEvent) => listener(e.matches ? 'light' : 'dark');
  mq.addEventListener('change', onChange);
  return () => mq.removeEventListener('change', onChange);
}
