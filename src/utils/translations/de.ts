import type { LanguageTables } from './types';

export const de: LanguageTables = {
  main: {
    "App language": "App-Sprache",
    "Checking session...": "Sitzung wird geprüft...",
    "Verifying your sign-in before opening Quorvenith.": "Deine Anmeldung wird geprüft, bevor Quorvenith geöffnet wird.",
    "Settings": "Einstellungen",
    "Cancel": "Abbrechen",
    "Back": "Zurück",
    "Continue": "Weiter",
    "Candidate mode": "Kandidatenmodus",
    "Interviewer mode": "Interviewer-Modus",
    "Mode": "Modus",
    "Language": "Sprache",
    "English": "Englisch",
    "Chinese": "Chinesisch",
    "Japanese": "Japanisch",
    "Spanish": "Spanisch",
    "German": "Deutsch",
    "French": "Französisch",
    "Loaded: {name} ({count} chars)": "Geladen: {name} ({count} Zeichen)",
    "Start interview button": "Interview starten",
    "Ready status": "Bereit",
  },
  settings: {
    "Account": "Konto",
    "Appearance": "Darstellung",
    "Sign out": "Abmelden",
    "Dark": "Dunkel",
    "Light": "Hell",
    "System": "System",
  },
};
