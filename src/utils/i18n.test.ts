import { describe, expect, it, vi } from 'vitest';
import {
  applyUiLanguage,
  getUiLanguageOption,
  normalizeUiLanguage,
  translate,
  UI_LANGUAGE_OPTIONS,
} from './i18n';
import { en } from './translations/en';
import { ja } from './translations/ja';
import { zhCN } from './translations/zh-CN';
import { zhTW } from './translations/zh-TW';

describe('translations', () => {
  it('lists the ten languages in menu order', () => {
    expect(UI_LANGUAGE_OPTIONS.map((o) => o.value)).toEqual([
      'en', 'ja', 'zh-CN', 'zh-TW', 'de', 'es', 'ar', 'fr', 'ru', 'vi',
    ]);
  });

  it.each([
    ['en', 'en'],
    ['EN', 'en'],
    ['zh-cn', 'en'],
    ['fr-CA', 'en'],
    ['', 'en'],
    [undefined, 'en'],
    ['zh-TW', 'zh-TW'],
  ])('normalises %j to %s', (value, expected) => {
    expect(normalizeUiLanguage(value)).toBe(expected);
    expect(getUiLanguageOption(value).value).toBe(expected);
  });

  it('uses the label of the two keys whose English text is shorter', () => {
    expect(translate('en', 'Start interview button')).toBe('Start interview');
    expect(translate('en', 'Ready status')).toBe('Ready');
  });

  it('draws a key that no table holds as itself', () => {
    expect(translate('de', 'Nothing like this exists')).toBe('Nothing like this exists');
  });

  it('answers a language in English until its texts are loaded, Traditional Chinese with its fallback', async () => {
    vi.resetModules();
    const fresh = await import('./i18n');
    expect(fresh.translate('de', 'App language')).toBe(en.main['App language']);
    await fresh.loadUiLanguage('de');
    expect(fresh.translate('de', 'App language')).not.toBe(en.main['App language']);
    const onlySimplified = Object.keys(zhCN.main).find((k) => !(k in zhTW.main))!;
    await fresh.loadUiLanguage('zh-TW');
    expect(fresh.translate('zh-TW', onlySimplified)).toBe(zhCN.main[onlySimplified]);
  });

  it('falls back from Traditional to Simplified Chinese before English', () => {
    const key = 'Loaded: {name} ({count} chars)';
    expect(zhTW.main[key]).toBeUndefined();
    expect(zhCN.main[key]).toBeDefined();
    expect(translate('zh-TW', key)).toBe(zhCN.main[key]);
    expect(translate('zh-TW', 'Settings')).toBe(zhTW.main.Settings);
  });

  it('shows the interviewer setup texts in English for Japanese', () => {
    expect(ja.main['Interview setup']).toBeUndefined();
    expect(translate('ja', 'Interview setup')).toBe('Interview setup');
    expect(translate('ja', 'Settings')).toBe(ja.main.Settings);
  });

  it('overlays the settings table on the main table', () => {
    expect(translate('ru', 'Deleting')).toBe('Удаление');
    expect(translate('de', 'Deleting')).toBe('Deleting');
    expect(translate('de', 'Sign out')).toBe('Abmelden');
  });

  it('fills placeholders only when parameters are given', () => {
    const key = 'Loaded: {name} ({count} chars)';
    expect(translate('en', key, { name: 'cv.pdf', count: 1200 })).toBe('Loaded: cv.pdf (1200 chars)');
    expect(translate('en', key)).toBe(key);
    expect(translate('en', key, { name: 'cv.pdf', count: null })).toBe('Loaded: cv.pdf ( chars)');
  });

  it('gives every translation the placeholders of its key', () => {
    const tables = UI_LANGUAGE_OPTIONS.map((o) => [o.value, translate.bind(null, o.value)] as const);
    for (const key of Object.keys(en.main)) {
      const names = (key.match(/\{\w+\}/g) ?? []).sort();
      for (const [lang, t] of tables) {
        expect([lang, (t(key).match(/\{\w+\}/g) ?? []).sort()]).toEqual([lang, names]);
      }
    }
  });

  it('applies direction and language to the document', () => {
    applyUiLanguage('ar');
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
    expect(document.documentElement.getAttribute('lang')).toBe('ar');
    applyUiLanguage('fr-CA');
    expect(document.documentElement.getAttribute('dir')).toBe('ltr');
    expect(document.documentElement.getAttribute('lang')).toBe('en');
  });
});
