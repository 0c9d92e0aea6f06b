import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import './styles/onboarding.css';
import './styles/pages.css';
import './styles/settings.css';
import './styles/update.css';
import { App, preloadFirstPage } from './App';
import { I18nProvider } from './components/I18nProvider';
import { loadConfig } from './utils/config';
import { initErrorReporting } from './utils/errorReporting';
import { applyUiLanguage, loadUiLanguage } from './utils/i18n';
import { applyTheme } from './utils/theme';

initErrorReporting();
try {
  applyTheme(loadConfig().theme);
} catch {
  // The style sheet's dark defaults hold.
}
try {
  applyUiLanguage(loadConfig().uiLanguage);
} catch {
  // Left to right, English.
}

function storedUiLanguage(): string {
  try {
    return loadConfig().uiLanguage;
  } catch {
    return 'en';
  }
}

// The first frame is the first page in its language; a failed load still renders.
void Promise.all([preloadFirstPage(), loadUiLanguage(storedUiLanguage())])
  .catch(() => undefined)
  .then(() =>
    createRoot(document.getElementById('root')!).render(
      <StrictMode>
        <I18nProvider>
          <App />
        </I18nProvider>
      </StrictMode>,
    ),
  );
