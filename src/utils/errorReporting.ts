import * as Sentry from '@sentry/browser';
import { BUILD_SETTINGS, type BuildSettings } from './buildSettings';

type Level = 'info' | 'warning' | 'error';

const QUERY_RE = /\?[^\s#]*/g;

/** Addresses in reports and breadcrumbs lose their query (it may hold the token). */
export function stripQuery(url: string): string {
  return url.replace(QUERY_RE, '');
}

function scrubBreadcrumb(crumb: Sentry.Breadcrumb): Sentry.Breadcrumb {
  const data = crumb.data;
  if (data) {
    for (const key of ['url', 'from', 'to']) {
      if (typeof data[key] === 'string') data[key] = stripQuery(data[key] as string);
    }
  }
  return crumb;
}

export function buildClientOptions(settings: BuildSettings): Sentry.BrowserOptions {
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

/** Starts the client when the build carries a reporting address; otherwise reporting stays off. */
export function initErrorReporting(settings: BuildSettings = BUILD_SETTINGS): boolean {
  if (settings.errorReportingDsn === '') return false;
  Sentry.init(buildClientOptions(settings));
  enabled = true;
  return true;
}

export function setTag(key: string, value: string | number): void {
  if (enabled) Sentry.setTag(key, String(value));
}

export function addBreadcrumb(category: string, message: string, level: Level): void {
  if (enabled) Sentry.addBreadcrumb({ category, message, level });
}

export function captureMessage(
  message: string,
  level: Level,
  tags: Record<string, string | number>,
  extra: Record<string, unknown>,
): void {
  if (!enabled) return;
  Sentry.captureMessage(message, {
    level,
    tags: Object.fromEntries(Object.entries(tags).map(([k, v]) => [k, String(v)])),
    extra,
  });
}

export function captureException(error: unknown, tags: Record<string, string> = {}): void {
  if (enabled) Sentry.captureException(error, { tags });
}
