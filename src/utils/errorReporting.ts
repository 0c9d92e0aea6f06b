import type * as SentryModule from '@sentry/browser';
import { BUILD_SETTINGS, type BuildSettings } from './buildSettings';

type Sentry = typeof import('./errorReportingClient');
type Level = 'info' | 'warning' | 'error';

const QUERY_RE = /\?[^\s#]*/g;

/** Addresses in reports and breadcrumbs lose their query (it may hold the token). */
export function stripQuery(url: string): string {
  return url.replace(QUERY_RE, '');
}

function scrubBreadcrumb(crumb: SentryModule.Breadcrumb): SentryModule.Breadcrumb {
  const data = crumb.data;
  if (data) {
    for (const key of ['url', 'from', 'to']) {
      if (typeof data[key] === 'string') data[key] = stripQuery(data[key] as string);
    }
  }
  return crumb;
}

export function buildClientOptions(settings: BuildSettings): SentryModule.BrowserOptions {
  const isDev = settings.isDev;
  return {
    dsn: settings.errorReportingDsn,
    environment: isDev ? 'development' : 'production',
    release: `quorvenith-desktop@${settings.appVersion}`,
    // Development builds never send anything.
    beforeSend: (event) => (isDev ? null : event),
    beforeBreadcrumb: (crumb) => scrubBreadcrumb(crumb),
  };
}

let enabled = false;
let client: Sentry | null = null;
// Calls made before the client has loaded, replayed in order once it is there.
let pending: ((sentry: Sentry) => void)[] = [];

function report(call: (sentry: Sentry) => void): void {
  if (!enabled) return;
  if (client) call(client);
  else pending.push(call);
}

/**
 * Turns reporting on when the build carries a reporting address; otherwise it stays off.
 * The client itself loads after the page's first render: `loaded` starts loading it.
 */
export function initErrorReporting(
  settings: BuildSettings = BUILD_SETTINGS,
  loaded: Promise<unknown> = afterFirstFrame(),
): boolean {
  if (settings.errorReportingDsn === '') return false;
  enabled = true;
  void loaded
    .then(() => import('./errorReportingClient'))
    .then((sentry) => {
      sentry.init(buildClientOptions(settings));
      client = sentry;
      for (const call of pending) call(sentry);
      pending = [];
    })
    .catch(() => {
      enabled = false;
      pending = [];
    });
  return true;
}

function afterFirstFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

export function setTag(key: string, value: string | number): void {
  report((sentry) => sentry.setTag(key, String(value)));
}

export function addBreadcrumb(category: string, message: string, level: Level): void {
  report((sentry) => sentry.addBreadcrumb({ category, message, level }));
}

export function captureMessage(
  message: string,
  level: Level,
  tags: Record<string, string | number>,
  extra: Record<string, unknown>,
): void {
  report((sentry) =>
    sentry.captureMessage(message, {
      level,
      tags: Object.fromEntries(Object.entries(tags).map(([k, v]) => [k, String(v)])),
      extra,
    }),
  );
}

export function captureException(error: unknown, tags: Record<string, string> = {}): void {
  report((sentry) => sentry.captureException(error, { tags }));
}
