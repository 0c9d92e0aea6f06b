import type { LanguageTables } from './types';

export const ar: LanguageTables = {
  main: {
    "App language": "لغة التطبيق",
    "Checking session...": "جارٍ التحقق من الجلسة...",
    "Verifying your sign-in before opening Quorvenith.": "جارٍ التحقق من تسجيل دخولك قبل فتح Quorvenith.",
    "Settings": "الإعدادات",
    "Cancel": "إلغاء",
    "Back": "رجوع",
    "Continue": "متابعة",
    "Candidate mode": "وضع المرشح",
    "Interviewer mode": "وضع المحاور",
    "Mode": "الوضع",
    "Language": "اللغة",
    "English": "الإنجليزية",
    "Chinese": "الصينية",
    "Japanese": "اليابانية",
    "Spanish": "الإسبانية",
    "German": "الألمانية",
    "French": "الفرنسية",
    "Loaded: {name} ({count} chars)": "تم التحميل: {name} ({count} حرفًا)",
    "Start interview button": "بدء المقابلة",
    "Ready status": "جاهز",
  },
  settings: {
    "Account": "الحساب",
    "Appearance": "المظهر",
    "Sign out": "تسجيل الخروج",
    "Dark": "داكن",
    "Light": "فاتح",
    "System": "النظام",
  },
};
