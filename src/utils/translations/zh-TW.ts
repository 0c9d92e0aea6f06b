import type { LanguageTables } from './types';

export const zhTW: LanguageTables = {
  main: {
    "App language": "應用程式語言",
    "Checking session...": "正在檢查工作階段...",
    "Verifying your sign-in before opening Quorvenith.": "正在驗證您的登入資訊，然後開啟 Quorvenith。",
    "Settings": "設定",
    "Cancel": "取消",
    "Back": "返回",
    "Continue": "繼續",
    "Candidate mode": "候選人模式",
    "Interviewer mode": "面試官模式",
    "Mode": "模式",
    "Language": "語言",
    "English": "英語",
    "Chinese": "中文",
    "Japanese": "日語",
    "Spanish": "西班牙語",
    "German": "德語",
    "Setup": "設定",
    "Interview setup": "面試設定",
    "Candidate profile": "候選人資料",
  },
  settings: {
    "Account": "帳戶",
    "Appearance": "外觀",
    "Sign out": "登出",
    "Dark": "深色",
    "Light": "淺色",
    "System": "跟隨系統",
  },
};
