import { describe, expect, it } from 'vitest';
import { AUDIO_DESTINATION_TEXTS, NO_VIDEO_TEXT } from '../audioDestination';
import { UI_LANGUAGE_OPTIONS } from '../i18n';
import { AUDIO_TO_SERVICE_AFTER_FAILED_DOWNLOAD } from '../modelDownload';
import { ar } from './ar';
import { de } from './de';
import { en } from './en';
import { es } from './es';
import { fr } from './fr';
import { ja } from './ja';
import { ru } from './ru';
import type { LanguageTables } from './types';
import { vi } from './vi';
import { zhCN } from './zh-CN';
import { zhTW } from './zh-TW';

const TEXTS = [...Object.values(AUDIO_DESTINATION_TEXTS), NO_VIDEO_TEXT, AUDIO_TO_SERVICE_AFTER_FAILED_DOWNLOAD];
const TABLES: Record<string, LanguageTables> = { en, ja, 'zh-CN': zhCN, 'zh-TW': zhTW, de, es, ar, fr, ru, vi };
const others = UI_LANGUAGE_OPTIONS.map((o) => o.value).filter((v) => v !== 'en');

describe('texts about what leaves the computer', () => {
  it('cover the ten interface languages', () => {
    expect(Object.keys(TABLES).sort()).toEqual(UI_LANGUAGE_OPTIONS.map((o) => o.value).sort());
  });

  it.each(others)('have their own translation in %s', (language) => {
    for (const text of TEXTS) {
      const translated = TABLES[language].main[text];
      expect(translated, text).toBeTruthy();
      expect(translated, text).not.toBe(text);
    }
  });

  it('read as themselves in English', () => {
    for (const text of TEXTS) expect(en.main[text]).toBe(text);
  });
});
