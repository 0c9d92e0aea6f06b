import { describe, expect, it } from 'vitest';
import {
  PRODUCTION_API_BASE,
  PRODUCTION_UPDATE_MANIFEST_URL,
  PRODUCTION_WEB_BASE,
  PRODUCTION_WS_BASE,
  readBuildSettings,
} from './buildSettings';
import { deriveEndpoints, googleRedirectUrl } from './endpoints';

describe('build settings', () => {
  it('falls back to the production values when nothing is set', () => {
    const e = deriveEndpoints(readBuildSettings({}));
    expect(e).toMatchObject({
      API_BASE: PRODUCTION_API_BASE,
      WS_BASE: PRODUCTION_WS_BASE,
      WEB_BASE: PRODUCTION_WEB_BASE,
      UPDATE_MANIFEST_URL: PRODUCTION_UPDATE_MANIFEST_URL,
      DIST_CHANNEL: 'standalone',
      IS_APP_STORE: false,
      IS_DEV: false,
      GOOGLE_CLIENT_ID: '',
      REGISTER_URL: `${PRODUCTION_WEB_BASE}/register`,
      FORGOT_PASSWORD_URL: `${PRODUCTION_WEB_BASE}/forgot-password`,
    });
    expect(readBuildSettings({}).errorReportingDsn).toBe('');
    expect(readBuildSettings({}).appVersion).toBe('unknown');
  });

  it('treats white space as unset and trims the others', () => {
    const s = readBuildSettings({
      VITE_QUORVENITH_API_BASE: '   ',
      VITE_QUORVENITH_WS_BASE: ' ws://127.0.0.1:8787 ',
      VITE_QUORVENITH_WEB_BASE: '\thttp://web.test\n',
    });
    expect(s.apiBase).toBe(PRODUCTION_API_BASE);
    expect(s.wsBase).toBe('ws://127.0.0.1:8787');
    expect(s.webBase).toBe('http://web.test');
  });

  it.each([
    ['appstore', true],
    [' AppStore ', true],
    ['APPSTORE', true],
    ['standalone', false],
    ['app store', false],
    ['mas', false],
  ])('channel %j selects the App Store edition: %s', (channel, appStore) => {
    const e = deriveEndpoints(readBuildSettings({ VITE_DIST_CHANNEL: channel }));
    expect(e.IS_APP_STORE).toBe(appStore);
  });

  it('takes the first non-empty Google client id, untrimmed', () => {
    expect(readBuildSettings({ VITE_GOOGLE_CLIENT_ID: 'b' }).googleClientId).toBe('b');
    expect(
      readBuildSettings({ VITE_GOOGLE_WEB_CLIENT_ID: ' a', VITE_GOOGLE_CLIENT_ID: 'b' }).googleClientId,
    ).toBe(' a');
  });

  it('builds the Google redirect address with exactly one slash', () => {
    expect(googleRedirectUrl('http://api.test//')).toBe('http://api.test/auth/google/desktop/callback');
    expect(googleRedirectUrl('http://api.test')).toBe('http://api.test/auth/google/desktop/callback');
  });
});
