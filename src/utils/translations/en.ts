import type { LanguageTables } from './types';

// Keys are the English texts as the pages write them; the value is the key itself
// except where a label's English text is shorter than its key.
const main: Record<string, string> = {};
for (const key of [
  'App language',
  'Checking session...',
  'Verifying your sign-in before opening Quorvenith.',
  'Settings',
  'Cancel',
  'Back',
  'Continue',
  'Candidate mode',
  'Interviewer mode',
  'Mode',
  'Language',
  'English',
  'Chinese',
  'Japanese',
  'Spanish',
  'German',
  'French',
  'Setup',
  'Interview setup',
  'Set the target role, company, and speech language for this interviewer session.',
  'Target role *',
  'Candidate profile',
  "Add the candidate's name and, optionally, a resume so the AI can answer with realistic, specific experience.",
  'JD',
  'Loaded: {name} ({count} chars)',
]) {
  main[key] = key;
}
main['Start interview button'] = 'Start interview';
main['Ready status'] = 'Ready';

const settings: Record<string, string> = {};
for (const key of ['Account', 'Appearance', 'Sign out', 'Deleting', 'Dark', 'Light', 'System']) {
  settings[key] = key;
}

export const en: LanguageTables = { main, settings };
