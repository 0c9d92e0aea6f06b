import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import './styles/onboarding.css';
import './styles/pages.css';
import './styles/settings.css';
import './styles/update.css';
import { App } from './App';
import { I18nProvider } from './components/I18nProvider';
import { loadConfig } from './utils/config';
import { initErrorReporting } from './utils/errorReporting';
import { applyUiLanguage } from './utils/i18n';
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

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <I18nProvider>
      <App />
    </I18nProvider>
  </StrictMode>,
);
