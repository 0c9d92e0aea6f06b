import { useEffect, useState } from 'react';
import { TopBar } from './components/TopBar';
import { useI18n } from './components/I18nProvider';
import { Copilot } from './pages/Copilot/Copilot';
import { loadConfig } from './utils/config';
import { currentWindowLabel, currentWindowLabelSync } from './utils/shell';
import { applyTheme, normalizeTheme, subscribeToSystemTheme } from './utils/theme';

function storedTheme() {
  try {
    return normalizeTheme(loadConfig().theme);
  } catch {
    return 'dark' as const;
  }
}

function MainPlaceholder() {
  const { t } = useI18n();
  return (
    <div className="qv-app-bg">
      <TopBar />
      <div className="qv-page">
        <div style={{ maxWidth: 420, margin: '48px auto' }}>
          <div className="qv-card">
            <h1>Quorvenith</h1>
            <p style={{ color: 'var(--fg-muted)', margin: 0 }}>{t('Checking session...')}</p>
          </div>
        </div>
      </div>
    </div>
  );
}

/** Chooses the view by the hosting window's label: the overlay for "copilot". */
export function App() {
  const [label, setLabel] = useState(() => currentWindowLabelSync() ?? 'main');
  const [theme] = useState(storedTheme);

  useEffect(() => {
    let cancelled = false;
    currentWindowLabel()
      .then((l) => {
        if (!cancelled && l) setLabel(l);
      })
      .catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, []);

  useEffect(() => {
    applyTheme(theme);
    return subscribeToSystemTheme(theme, () => applyTheme(theme));
  }, [theme]);

  return label === 'copilot' ? <Copilot /> : <MainPlaceholder />;
}
