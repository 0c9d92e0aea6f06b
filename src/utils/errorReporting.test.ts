import * as Sentry from '@sentry/browser';
import { describe, expect, it, vi } from 'vitest';
import { readBuildSettings } from './buildSettings';
import { buildClientOptions, initErrorReporting, stripQuery } from './errorReporting';

vi.mock('@sentry/browser', () => ({
  init: vi.fn(),
  setTag: vi.fn(),
  addBreadcrumb: vi.fn(),
  captureMessage: vi.fn(),
  captureException: vi.fn(),
}));

const DSN = 'https://public@reports.quorvenith.test/1';

describe('error reporting', () => {
  it('stays off without a reporting address', () => {
    expect(initErrorReporting(readBuildSettings({}, '1.3.0'))).toBe(false);
    expect(Sentry.init).not.toHaveBeenCalled();
  });

  it('starts with environment, release and a pass-through filter in production', async () => {
    const settings = readBuildSettings({ VITE_ERROR_REPORTING_DSN: DSN }, '1.3.0');
    expect(initErrorReporting(settings, Promise.resolve())).toBe(true);
    await vi.waitFor(() => expect(Sentry.init).toHaveBeenCalled());
    const options = vi.mocked(Sentry.init).mock.calls[0][0]!;
    expect(options).toMatchObject({ dsn: DSN, environment: 'production', release: 'quorvenith-desktop@1.3.0' });
    const event = { message: 'x' } as Sentry.ErrorEvent;
    expect(options.beforeSend!(event, {})).toBe(event);
  });

  it('loads the client only when asked, keeping earlier reports and sending them in order', async () => {
    vi.clearAllMocks();
    vi.resetModules();
    const { initErrorReporting, setTag, addBreadcrumb, captureMessage } = await import('./errorReporting');
    let firstFrame!: () => void;
    const settings = readBuildSettings({ VITE_ERROR_REPORTING_DSN: DSN }, '1.3.0');
    expect(initErrorReporting(settings, new Promise<void>((resolve) => (firstFrame = resolve)))).toBe(true);
    setTag('mode', 1);
    addBreadcrumb('ws', 'open', 'info');
    captureMessage('closed', 'warning', { code: 4003 }, {});
    await Promise.resolve();
    expect(Sentry.init).not.toHaveBeenCalled();
    expect(Sentry.setTag).not.toHaveBeenCalled();

    firstFrame();
    await vi.waitFor(() => expect(Sentry.captureMessage).toHaveBeenCalled());
    expect(Sentry.setTag).toHaveBeenCalledWith('mode', '1');
    expect(Sentry.addBreadcrumb).toHaveBeenCalledWith({ category: 'ws', message: 'open', level: 'info' });
    expect(Sentry.captureMessage).toHaveBeenCalledWith('closed', {
      level: 'warning',
      tags: { code: '4003' },
      extra: {},
    });
    const order = [Sentry.init, Sentry.setTag, Sentry.addBreadcrumb, Sentry.captureMessage].map(
      (f) => vi.mocked(f).mock.invocationCallOrder.at(-1)!,
    );
    expect(order).toEqual([...order].sort((a, b) => a - b));
  });

  it('drops every event in a development build', () => {
    const options = buildClientOptions(readBuildSettings({ VITE_ERROR_REPORTING_DSN: DSN, DEV: true }, '1.3.0'));
    expect(options.environment).toBe('development');
    expect(options.beforeSend!({ message: 'x' } as Sentry.ErrorEvent, {})).toBeNull();
  });

  it('names an unknown version in the release', () => {
    expect(buildClientOptions(readBuildSettings({ VITE_ERROR_REPORTING_DSN: DSN })).release).toBe(
      'quorvenith-desktop@unknown',
    );
  });

  it('removes queries from addresses in breadcrumbs', () => {
    const options = buildClientOptions(readBuildSettings({ VITE_ERROR_REPORTING_DSN: DSN }));
    const crumb = options.beforeBreadcrumb!(
      { category: 'fetch', data: { url: 'ws://h/ws/copilot?interview_id=1&token=secret', status_code: 200 } },
      {},
    );
    expect(JSON.stringify(crumb)).not.toContain('secret');
    expect(crumb?.data?.url).toBe('ws://h/ws/copilot');
    expect(stripQuery('see http://a/b?token=t#x and http://c/d?q=1')).toBe('see http://a/b#x and http://c/d');
  });
});
