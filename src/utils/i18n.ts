import { ar } from './translations/ar';
import { de } from './translations/de';
import { en } from './translations/en';
import { es } from './translations/es';
import { fr } from './translations/fr';
import { ja } from './translations/ja';
import { ru } from './translations/ru';
import type { LanguageTables, Table } from './translations/types';
import { vi } from './translations/vi';
import { zhCN } from './translations/zh-CN';
import { zhTW } from './translations/zh-TW';

export type UiLanguage = 'en' | 'ja' | 'zh-CN' | 'zh-TW' | 'de' | 'es' | 'ar' | 'fr' | 'ru' | 'vi';

export interface UiLanguageOption {
  value: UiLanguage;
  label: string;
  shortLabel: string;
  dir: 'ltr' | 'rtl';
}

export const UI_LANGUAGE_OPTIONS: readonly UiLanguageOption[] = [
  { value: 'en', label: 'English', shortLabel: 'EN', dir: 'ltr' },
  { value: 'ja', label: '日本語', shortLabel: '日', dir: 'ltr' },
  { value: 'zh-CN', label: '中文 (简体)', shortLabel: '简', dir: 'ltr' },
  { value: 'zh-TW', label: '中文 (繁體)', shortLabel: '繁', dir: 'ltr' },
  { value: 'de', label: 'Deutsch', shortLabel: 'DE', dir: 'ltr' },
  { value: 'es', label: 'Español', shortLabel: 'ES', dir: 'ltr' },
  { value: 'ar', label: 'العربية', shortLabel: 'AR', dir: 'rtl' },
  { value: 'fr', label: 'Français', shortLabel: 'FR', dir: 'ltr' },
  { value: 'ru', label: 'Русский', shortLabel: 'RU', dir: 'ltr' },
  { value: 'vi', label: 'Tiếng Việt', shortLabel: 'VI', dir: 'ltr' },
];

export const UI_LANGUAGE_CHANGE_EVENT = 'qv-ui-language-change';

export type TranslateParams = Record<string, string | number | null | undefined>;

export function normalizeUiLanguage(value: unknown): UiLanguage {
  const found = UI_LANGUAGE_OPTIONS.find((o) => o.value === value);
  return found ? found.value : 'en';
}

export function getUiLanguageOption(value: unknown): UiLanguageOption {
  const v = normalizeUiLanguage(value);
  return UI_LANGUAGE_OPTIONS.find((o) => o.value === v) ?? UI_LANGUAGE_OPTIONS[0];
}

const OWN_TABLES: Record<UiLanguage, LanguageTables> = {
  en,
  ja,
  'zh-CN': zhCN,
  'zh-TW': zhTW,
  de,
  es,
  ar,
  fr,
  ru,
  vi,
};

function effectiveTable(lang: UiLanguage): Table {
  const own = OWN_TABLES[lang];
  // Traditional Chinese falls back to Simplified before English.
  const main = lang === 'zh-TW' ? { ...zhCN.main, ...own.main } : own.main;
  return { ...en.main, ...main, ...own.settings };
}

const EFFECTIVE: Record<UiLanguage, Table> = Object.fromEntries(
  UI_LANGUAGE_OPTIONS.map((o) => [o.value, effectiveTable(o.value)]),
) as Record<UiLanguage, Table>;

const PLACEHOLDER_RE = /\{([A-Za-z0-9_]+)\}/g;

export function fillPlaceholders(text: string, params?: TranslateParams): string {
  if (!params) return text;
  return text.replace(PLACEHOLDER_RE, (_, name: string) => {
    const value = params[name];
    return value === undefined || value === null ? '' : String(value);
  });
}

function own(table: Table, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

export function translate(lang: unknown, key: string, params?: TranslateParams): string {
  const table = EFFECTIVE[normalizeUiLanguage(lang)];
  const text = own(table, key) ?? own(en.main, key) ?? key;
  return fillPlaceholders(text, params);
}

export function applyUiLanguage(value: unknown): void {
  if (typeof document === 'undefined') return;
  const option = getUiLanguageOption(value);
  document.documentElement.setAttribute('lang', option.value);
  document.documentElement.setAttribute('dir', option.dir);
}
