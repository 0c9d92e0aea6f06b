import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { loadUiLanguage, UI_LANGUAGE_OPTIONS } from '../utils/i18n';

// Tests read every language at once, as if each had been chosen.
await Promise.all(UI_LANGUAGE_OPTIONS.map((o) => loadUiLanguage(o.value)));

afterEach(() => {
  if (typeof document !== 'undefined') cleanup();
  if (typeof localStorage !== 'undefined') localStorage.clear();
  if (typeof window !== 'undefined') delete window.__QV__;
});
