export interface SpeechLanguage {
  code: string;
  label: string;
}

export const SPEECH_LANGUAGES: readonly SpeechLanguage[] = [
  { code: 'en', label: 'English' },
  { code: 'zh', label: 'Chinese (Simplified)' },
  { code: 'ja', label: 'Japanese' },
  { code: 'ko', label: 'Korean' },
  { code: 'es', label: 'Spanish' },
  { code: 'fr', label: 'French' },
  { code: 'de', label: 'German' },
  { code: 'pt', label: 'Portuguese (Brazil)' },
  { code: 'ru', label: 'Russian' },
  { code: 'it', label: 'Italian' },
  { code: 'ca', label: 'Catalan' },
  { code: 'hr', label: 'Croatian' },
  { code: 'da', label: 'Danish' },
  { code: 'nl', label: 'Dutch' },
  { code: 'fi', label: 'Finnish' },
  { code: 'el', label: 'Greek' },
  { code: 'hi', label: 'Hindi' },
  { code: 'pl', label: 'Polish' },
  { code: 'ro', label: 'Romanian' },
  { code: 'sv', label: 'Swedish' },
  { code: 'tr', label: 'Turkish' },
  { code: 'uk', label: 'Ukrainian' },
  { code: 'vi', label: 'Vietnamese' },
];

export const DEFAULT_SPEECH_LANGUAGE = 'en';
export const MODEL_SIZE_LABEL = '≈ 100 MB';

export function normalizeSpeechLanguage(value: unknown): string {
  return SPEECH_LANGUAGES.some((l) => l.code === value) ? (value as string) : DEFAULT_SPEECH_LANGUAGE;
}

export function speechLanguageLabel(code: string): string {
  return SPEECH_LANGUAGES.find((l) => l.code === code)?.label ?? 'English';
}

/** Only English has an on-device model. */
export function modelKeyOf(language: string): string | null {
  return language.toLowerCase().startsWith('en') ? 'en' : null;
}
