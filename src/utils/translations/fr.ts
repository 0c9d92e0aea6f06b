import type { LanguageTables } from './types';

export const fr: LanguageTables = {
  main: {
    "App language": "Langue de l'application",
    "Checking session...": "Vérification de la session...",
    "Verifying your sign-in before opening Quorvenith.": "Vérification de votre connexion avant d'ouvrir Quorvenith.",
    "Settings": "Paramètres",
    "Cancel": "Annuler",
    "Back": "Retour",
    "Continue": "Continuer",
    "Candidate mode": "Mode candidat",
    "Interviewer mode": "Mode recruteur",
    "Mode": "Mode",
    "Language": "Langue",
    "English": "Anglais",
    "Chinese": "Chinois",
    "Japanese": "Japonais",
    "Spanish": "Espagnol",
    "German": "Allemand",
    "French": "Français",
    "Loaded: {name} ({count} chars)": "Chargé : {name} ({count} caractères)",
    "Start interview button": "Démarrer l'entretien",
    "Ready status": "Prêt",
  },
  settings: {
    "Account": "Compte",
    "Appearance": "Apparence",
    "Sign out": "Se déconnecter",
    "Dark": "Sombre",
    "Light": "Clair",
    "System": "Système",
  },
};
