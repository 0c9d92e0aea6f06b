import { API_BASE, WS_BASE } from './endpoints';
import { INTERVIEW_TYPE_CANDIDATE } from './interviewType';

export interface StoredRecord {
  token: string;
  refreshToken: string;
  userJson: string;
  email: string;
  interviewId: string;
  uiLanguage: string;
  language: string;
  company: string;
  candidateName: string;
  jobTitle: string;
  jobDescription: string;
  resumeText: string;
  resumeName: string;
  rememberResume: boolean;
  interviewType: number;
  onboarded: boolean;
  theme: string;
}

export interface SessionConfig extends StoredRecord {
  apiBase: string;
  wsBase: string;
}

type Kind = 'text' | 'number' | 'flag';

// Field order matters: reads and writes go through the table in this order.
const FIELDS: ReadonlyArray<readonly [keyof StoredRecord, string, Kind]> = [
  ['token', 'qv.token', 'text'],
  ['refreshToken', 'qv.refreshToken', 'text'],
  ['userJson', 'qv.user', 'text'],
  ['email', 'qv.email', 'text'],
  ['interviewId', 'qv.interviewId', 'text'],
  ['uiLanguage', 'qv.uiLanguage', 'text'],
  ['language', 'qv.language', 'text'],
  ['company', 'qv.company', 'text'],
  ['candidateName', 'qv.candidateName', 'text'],
  ['jobTitle', 'qv.jobTitle', 'text'],
  ['jobDescription', 'qv.jobDescription', 'text'],
  ['resumeText', 'qv.resumeText', 'text'],
  ['resumeName', 'qv.resumeName', 'text'],
  ['rememberResume', 'qv.rememberResume', 'flag'],
  ['interviewType', 'qv.interviewType', 'number'],
  ['onboarded', 'qv.onboarded', 'flag'],
  ['theme', 'qv.theme', 'text'],
];

const PRESERVED_ON_CLEAR: ReadonlySet<keyof StoredRecord> = new Set([
  'onboarded',
  'theme',
  'uiLanguage',
]);

function defaults(): StoredRecord {
  return {
    token: '',
    refreshToken: '',
    userJson: '',
    email: '',
    interviewId: '',
    uiLanguage: 'en',
    language: 'en',
    company: '',
    candidateName: '',
    jobTitle: '',
    jobDescription: '',
    resumeText: '',
    resumeName: '',
    rememberResume: false,
    interviewType: INTERVIEW_TYPE_CANDIDATE,
    onboarded: false,
    theme: 'dark',
  };
}

export function loadConfig(): SessionConfig {
  const record: Record<string, unknown> = { ...defaults(), apiBase: API_BASE, wsBase: WS_BASE };
  for (const [field, key, kind] of FIELDS) {
    const raw = localStorage.getItem(key);
    if (raw === null) continue;
    if (kind === 'number') record[field] = Number(raw);
    else if (kind === 'flag') record[field] = raw === 'true';
    else record[field] = raw;
  }
  return record as unknown as SessionConfig;
}

export function saveConfig(config: Partial<StoredRecord>): void {
  for (const [field, key, kind] of FIELDS) {
    const value = config[field];
    if (value === undefined) continue;
    if (kind === 'flag') localStorage.setItem(key, value ? 'true' : 'false');
    else localStorage.setItem(key, String(value));
  }
}

export function clearSession(): void {
  for (const [field, key] of FIELDS) {
    if (!PRESERVED_ON_CLEAR.has(field)) localStorage.removeItem(key);
  }
}

export function getUser(): Record<string, unknown> | null {
  try {
    const raw = localStorage.getItem('qv.user');
    if (!raw) return null;
    const parsed: unknown = JSON.parse(raw);
    return parsed !== null && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}
