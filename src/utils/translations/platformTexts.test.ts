import { describe, expect, it } from 'vitest';
import { CAPTURE_EXCLUSION_UNAVAILABLE } from '../captureExclusion';
import { translate, UI_LANGUAGE_OPTIONS } from '../i18n';

const KEYS = [
  CAPTURE_EXCLUSION_UNAVAILABLE,
  "On-device models keep audio on your computer and reduce latency. Cloud is used automatically when an on-device model isn't available.",
  'Choose file',
  'No file selected',
];

const others = UI_LANGUAGE_OPTIONS.map((o) => o.value).filter((v) => v !== 'en');

describe('Linux and file-picker texts', () => {
  it.each(others)('are translated into %s', (language) => {
    for (const key of KEYS) expect(translate(language, key), key).not.toBe(key);
    expect(translate(language, CAPTURE_EXCLUSION_UNAVAILABLE)).toContain('Linux');
  });

  it('read as themselves in English', () => {
    for (const key of KEYS) expect(translate('en', key)).toBe(key);
  });
});
