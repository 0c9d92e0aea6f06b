import { en } from './translations/en';
import type { LanguageTables, Table } from './translations/types';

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

// Only the language in use is loaded: the others stay out of the page's first script.
const LOADERS: Record<Exclude<UiLanguage, 'en'>, () => Promise<LanguageTables>> = {
  ja: () => import('./translations/ja').then((m) => m.ja),
  'zh-CN': () => import('./translations/zh-CN').then((m) => m.zhCN),
  'zh-TW': () => import('./translations/zh-TW').then((m) => m.zhTW),
  de: () => import('./translations/de').then((m) => m.de),
  es: () => import('./translations/es').then((m) => m.es),
  ar: () => import('./translations/ar').then((m) => m.ar),
  fr: () => import('./translations/fr').then((m) => m.fr),
  ru: () => import('./translations/ru').then((m) => m.ru),
  vi: () => import('./translations/vi').then((m) => m.vi),
};

function effectiveTable(own: LanguageTables, fallback?: LanguageTables): Table {
  return { ...en.main, ...fallback?.main, ...own.main, ...own.settings };
}

const EFFECTIVE: Partial<Record<UiLanguage, Table>> = { en: effectiveTable(en) };

/** Loads a language's texts; until then `translate` answers that language in English. */
export async function loadUiLanguage(value: unknown): Promise<void> {
  const lang = normalizeUiLanguage(value);
  if (lang === 'en' || EFFECTIVE[lang]) return;
  // Traditional Chinese falls back to Simplified before English.
  const [own, fallback] = await Promise.all([
    LOADERS[lang](),
    lang === 'zh-TW' ? LOADERS['zh-CN']() : Promise.resolve(undefined),
  ]);
  EFFECTIVE[lang] = effectiveTable(own, fallback);
}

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
  const table = EFFECTIVE[normalizeUiLanguage(lang)] ?? EFFECTIVE.en!;
  const text = own(table, key) ?? own(en.main, key) ?? key;
  return fillPlaceholders(text, params);
}

export function applyUiLanguage(value: unknown): void {
  if (typeof document === 'undefined') return;
  const option = getUiLanguageOption(value);
  document.documentElement.setAttribute('lang', option.value);
  document.documentElement.setAttribute('dir', option.dir);
}
