import type { LanguageTables } from './types';

export const ja: LanguageTables = {
  main: {
    "App language": "アプリの言語",
    "Checking session...": "セッションを確認中...",
    "Verifying your sign-in before opening Quorvenith.": "Quorvenith を開く前にサインインを確認しています。",
    "Settings": "設定",
    "Cancel": "キャンセル",
    "Back": "戻る",
    "Continue": "続行",
    "Candidate mode": "候補者モード",
    "Interviewer mode": "面接官モード",
    "Mode": "モード",
    "Language": "言語",
    "English": "英語",
    "Chinese": "中国語",
    "Japanese": "日本語",
    "Spanish": "スペイン語",
    "German": "ドイツ語",
    "French": "フランス語",
    "Loaded: {name} ({count} chars)": "読み込み済み: {name}（{count} 文字）",
    "Start interview button": "面接を開始",
    "Ready status": "準備完了",
  },
  settings: {
    "Account": "アカウント",
    "Appearance": "外観",
    "Sign out": "サインアウト",
    "Dark": "ダーク",
    "Light": "ライト",
    "System": "システム",
  },
};
