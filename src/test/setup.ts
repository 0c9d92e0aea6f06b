import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { loadUiLanguage, UI_LANGUAGE_OPTIONS } from '../utils/i18n';

// findBy* and waitFor wait this long: a loaded machine first loads a lazy page in seconds.
configure({ asyncUtilTimeout: 15_000 });

// Tests read every language at once, as if each had been chosen.
await Promise.all(UI_LANGUAGE_OPTIONS.map((o) => loadUiLanguage(o.value)));

afterEach(() => {
  if (typeof document !== 'undefined') cleanup();
  if (typeof localStorage !== 'undefined') localStorage.clear();
  if (typeof window !== 'undefined') delete window.__QV__;
});
