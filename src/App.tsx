import { Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { lazyPage } from './components/lazyPage';
import { UpdatePrompt } from './components/UpdatePrompt';
import { SessionCheck } from './pages/SessionCheck/SessionCheck';
import type { SettingsTab } from './pages/Settings/Settings';
import { getMe, isAuthError, SESSION_EXPIRED_EVENT } from './utils/api';
import { clearSession, loadConfig, saveConfig } from './utils/config';
import { INTERVIEW_TYPE_CANDIDATE } from './utils/interviewType';
import { currentWindow, currentWindowLabel, currentWindowLabelSync, ignoreFailure } from './utils/shell';
import { applyTheme, normalizeTheme, subscribeToSystemTheme, type ThemePreference } from './utils/theme';
import { ONBOARDING_SIZE, signedInSize } from './windowSizing';

export type Page = 'auth-check' | 'onboarding' | 'home' | 'newSession' | 'settings';

// Each window loads the code of the page it shows when it shows it.
const Copilot = lazyPage(() => import('./pages/Copilot/Copilot').then((m) => m.Copilot));
const Home = lazyPage(() => import('./pages/Home/Home').then((m) => m.Home));
const NewSession = lazyPage(() => import('./pages/NewSession/NewSession').then((m) => m.NewSession));
const Onboarding = lazyPage(() => import('./pages/Onboarding/Onboarding').then((m) => m.Onboarding));
const Settings = lazyPage(() => import('./pages/Settings/Settings').then((m) => m.Settings));
const MAIN_FLOW = [Home, NewSession, Onboarding, Settings];

function storedTheme(): ThemePreference {
  try {
    return normalizeTheme(loadConfig().theme);
  } catch {
    return 'dark';
  }
}

function signedIn(): boolean {
  const config = loadConfig();
  return config.onboarded && config.token !== '';
}

function initialPage(label: string): Page | null {
  if (label === 'copilot') return null;
  return signedIn() ? 'auth-check' : 'onboarding';
}

/** Loads the code of the page that this window shows first, so that its first frame is that page. */
export function preloadFirstPage(): Promise<unknown> {
  const label = currentWindowLabelSync() || 'main';
  if (label === 'copilot') return Copilot.preload();
  return initialPage(label) === 'onboarding' ? Onboarding.preload() : Promise.resolve();
}

/** Chooses the view by the hosting window's label: the overlay for "copilot", else the main flow. */
export function App() {
  const [label, setLabel] = useState(() => currentWindowLabelSync() || 'main');
  const [page, setPage] = useState<Page | null>(() => initialPage(label));
  const [initialMode, setInitialMode] = useState<number>(INTERVIEW_TYPE_CANDIDATE);
  const [settingsInitialTab, setSettingsInitialTab] = useState<SettingsTab>('account');
  const [theme, setTheme] = useState<ThemePreference>(storedTheme);
  const shown = useRef(false);

  useEffect(() => {
    performance.mark('qv-first-render');
  }, []);

  // The shell shows a window once its page asks: "main" once it has its size, any other as soon
  // as it has drawn.
  const showWindow = useCallback(() => {
    if (shown.current) return;
    shown.current = true;
    void ignoreFailure(() => currentWindow.show());
  }, []);

  useEffect(() => {
    if (label !== 'main') showWindow();
  }, [label, showWindow]);

  // The main window's other pages load once it has drawn, so that moving between them never waits.
  useEffect(() => {
    if (label !== 'main') return;
    const idle = setTimeout(() => MAIN_FLOW.forEach((page) => void page.preload().catch(() => undefined)), 1000);
    return () => clearTimeout(idle);
  }, [label]);

  useEffect(() => {
    let live = true;
    currentWindowLabel()
      .then((l) => {
        if (live && l) setLabel(l);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    applyTheme(theme);
    return subscribeToSystemTheme(theme, () => applyTheme(theme));
  }, [theme]);

  // A window first drawn as "main" that turns out to be the overlay.
  const mainFlowPage: Page = page ?? initialPage('main') ?? 'onboarding';

  useEffect(() => {
    if (label !== 'main' || mainFlowPage !== 'auth-check') return;
    if (!signedIn()) {
      setPage('onboarding');
      return;
    }
    let live = true;
    getMe(loadConfig().token).then(
      () => {
        if (live) setPage('home');
      },
      (err: unknown) => {
        if (!live) return;
        if (isAuthError(err)) {
          clearSession();
          setPage('onboarding');
        } else {
          setPage('home');
        }
      },
    );
    return () => {
      live = false;
    };
  }, [label, mainFlowPage]);

  // A token the service no longer knows signs the user out from any page.
  useEffect(() => {
    if (label !== 'main') return;
    const signOut = () => {
      clearSession();
      setPage('onboarding');
    };
    window.addEventListener(SESSION_EXPIRED_EVENT, signOut);
    return () => window.removeEventListener(SESSION_EXPIRED_EVENT, signOut);
  }, [label]);

  const onboarding = mainFlowPage === 'onboarding';
  useEffect(() => {
    if (label !== 'main') return;
    let live = true;
    (async () => {
      try {
        if (onboarding) {
          await currentWindow.setSize(ONBOARDING_SIZE.width, ONBOARDING_SIZE.height);
        } else {
          const monitor = await currentWindow.currentMonitor();
          if (!monitor || !live) return;
          const size = signedInSize(monitor);
          await currentWindow.setSize(size.width, size.height);
        }
        if (live) await currentWindow.center();
      } catch {
        // The window keeps its size and place.
      }
    })().then(() => {
      if (live) showWindow();
    });
    return () => {
      live = false;
    };
  }, [label, onboarding, showWindow]);

  const onThemeChange = useCallback((value: string) => {
    const next = normalizeTheme(value);
    saveConfig({ ...loadConfig(), theme: next });
    setTheme(next);
    applyTheme(next);
  }, []);

  const goHome = useCallback(() => setPage('home'), []);

  if (label === 'copilot')
    return (
      <Suspense fallback={null}>
        <Copilot />
      </Suspense>
    );

  let view;
  switch (mainFlowPage) {
    case 'auth-check':
      view = <SessionCheck />;
      break;
    case 'onboarding':
      view = <Onboarding onDone={goHome} />;
      break;
    case 'newSession':
      view = <NewSession initialMode={initialMode} onCancel={goHome} onSessionReady={goHome} />;
      break;
    case 'settings':
      view = (
        <Settings
          initialTab={settingsInitialTab}
          theme={theme}
          onThemeChange={onThemeChange}
          onBack={goHome}
          onSignOut={() => {
            clearSession();
            setPage('onboarding');
          }}
        />
      );
      break;
    default:
      view = (
        <Home
          onStartSession={(mode) => {
            setInitialMode(mode);
            setPage('newSession');
          }}
          onOpenSettings={(tab = 'account') => {
            setSettingsInitialTab(tab);
            setPage('settings');
          }}
        />
      );
  }

  return (
    <>
      <Suspense fallback={null}>{view}</Suspense>
      <UpdatePrompt enabled={label === 'main'} />
    </>
  );
}
