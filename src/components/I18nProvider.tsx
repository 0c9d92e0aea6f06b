import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { loadConfig, saveConfig } from '../utils/config';
import {
  applyUiLanguage,
  fillPlaceholders,
  loadUiLanguage,
  normalizeUiLanguage,
  translate,
  UI_LANGUAGE_CHANGE_EVENT,
  type TranslateParams,
  type UiLanguage,
} from '../utils/i18n';

export interface I18nValue {
  locale: UiLanguage;
  setLocale: (value: string) => void;
  t: (key: string, params?: TranslateParams) => string;
}

const OUTSIDE_PROVIDER: I18nValue = {
  locale: 'en',
  setLocale: () => {},
  t: (key, params) => fillPlaceholders(key, params),
};

const I18nContext = createContext<I18nValue>(OUTSIDE_PROVIDER);

function storedLanguage(): UiLanguage {
  try {
    return normalizeUiLanguage(loadConfig().uiLanguage);
  } catch {
    return 'en';
  }
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<UiLanguage>(storedLanguage);

  useEffect(() => {
    applyUiLanguage(locale);
  }, [locale]);

  const setLocale = useCallback((value: string) => {
    const next = normalizeUiLanguage(value);
    const config = loadConfig();
    saveConfig({ ...config, uiLanguage: next });
    // Switches once the texts are there; a failed load still switches, in English.
    void loadUiLanguage(next)
      .catch(() => undefined)
      .then(() => {
        applyUiLanguage(next);
        setLocaleState(next);
        window.dispatchEvent(new CustomEvent(UI_LANGUAGE_CHANGE_EVENT, { detail: { uiLanguage: next } }));
      });
  }, []);

  const value = useMemo<I18nValue>(
    () => ({ locale, setLocale, t: (key, params) => translate(locale, key, params) }),
    [locale, setLocale],
  );

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  return useContext(I18nContext);
}
