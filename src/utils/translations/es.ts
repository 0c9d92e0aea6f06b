import type { LanguageTables } from './types';

export const es: LanguageTables = {
  main: {
    "App language": "Idioma de la app",
    "Checking session...": "Comprobando la sesión...",
    "Verifying your sign-in before opening Quorvenith.": "Verificando tu inicio de sesión antes de abrir Quorvenith.",
    "Settings": "Ajustes",
    "Cancel": "Cancelar",
    "Back": "Atrás",
    "Continue": "Continuar",
    "Candidate mode": "Modo candidato",
    "Interviewer mode": "Modo entrevistador",
    "Mode": "Modo",
    "Language": "Idioma",
    "English": "Inglés",
    "Chinese": "Chino",
    "Japanese": "Japonés",
    "Spanish": "Español",
    "German": "Alemán",
    "French": "Francés",
    "Loaded: {name} ({count} chars)": "Cargado: {name} ({count} caracteres)",
    "Start interview button": "Iniciar entrevista",
    "Ready status": "Listo",
  },
  settings: {
    "Account": "Cuenta",
    "Appearance": "Apariencia",
    "Sign out": "Cerrar sesión",
    "Dark": "Oscuro",
    "Light": "Claro",
    "System": "Sistema",
  },
};
