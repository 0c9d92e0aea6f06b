import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, normalizeTheme, resolveTheme, subscribeToSystemTheme } from './theme';

/** A controllable colour-scheme media query. */
function fakeColorScheme(light: boolean) {
  const listeners = new Set<(e: MediaQueryListEvent) => void>();
  const mq = {
    get matches() {
      return light;
    },
    addEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.delete(l),
  };
  vi.stubGlobal('matchMedia', () => mq);
  return {
    set(next: boolean) {
      light = next;
      for (const l of [...listeners]) l({ matches: next } as MediaQueryListEvent);
    },
    listenerCount: () => listeners.size,
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('data-theme-preference');
});

describe('themes', () => {
  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['system', 'system'],
    ['Light', 'dark'],
    ['', 'dark'],
    [undefined, 'dark'],
  ])('normalises %j to %s', (value, expected) => {
    expect(normalizeTheme(value)).toBe(expected);
  });

  it('resolves "system" from the colour scheme, dark without media queries', () => {
    expect(resolveTheme('system')).toBe('dark');
    fakeColorScheme(true);
    expect(resolveTheme('system')).toBe('light');
    expect(resolveTheme('dark')).toBe('dark');
  });

  it('applies the three root settings', () => {
    fakeColorScheme(true);
    expect(applyTheme('system')).toBe('light');
    const root = document.documentElement;
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.getAttribute('data-theme-preference')).toBe('system');
    expect(root.style.colorScheme).toBe('light');
    applyTheme('bogus');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.getAttribute('data-theme-preference')).toBe('dark');
  });

  it('follows a system change under "system" and stops after unsubscribing', () => {
    const scheme = fakeColorScheme(false);
    applyTheme('system');
    const unsubscribe = subscribeToSystemTheme('system', () => applyTheme('system'));
    scheme.set(true);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(document.documentElement.getAttribute('data-theme-preference')).toBe('system');
    unsubscribe();
    applyTheme('dark');
    scheme.set(false);
    scheme.set(true);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(scheme.listenerCount()).toBe(0);
  });

  it('subscribes to nothing for a fixed preference', () => {
    const scheme = fakeColorScheme(false);
    const listener = vi.fn();
    const unsubscribe = subscribeToSystemTheme('light', listener);
    scheme.set(true);
    expect(listener).not.toHaveBeenCalled();
    expect(scheme.listenerCount()).toBe(0);
    expect(() => unsubscribe()).not.toThrow();
  });
});
