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

  const SERVICE = {
    apiBase: 'http://127.0.0.1:40123',
    wsBase: 'ws://127.0.0.1:40123',
    updateManifestUrl: 'http://127.0.0.1:40123/desktop/latest.json',
  };
  const BUILT = {
    VITE_QUORVENITH_API_BASE: 'http://built.test',
    VITE_QUORVENITH_WS_BASE: 'ws://built.test',
    VITE_QUORVENITH_UPDATE_MANIFEST_URL: 'http://built.test/latest.json',
  };
  const FROM_BUILD = {
    apiBase: 'http://built.test',
    wsBase: 'ws://built.test',
    updateManifestUrl: 'http://built.test/latest.json',
  };

  it.each([
    ['a build that asks for it takes the service from the shell', 'true', SERVICE, SERVICE],
    ['only the fields the shell gives', 'true', { apiBase: SERVICE.apiBase }, { ...FROM_BUILD, apiBase: SERVICE.apiBase }],
    ['fields that are not text are left out', 'true', { apiBase: 7, wsBase: ' ' }, FROM_BUILD],
    ['nothing from the shell: the build holds', 'true', undefined, FROM_BUILD],
    ['a build that does not ask ignores the shell', undefined, SERVICE, FROM_BUILD],
    ['a build with another value ignores the shell', '1', SERVICE, FROM_BUILD],
  ])('%s', (_name, atRunTime, runtime, expected) => {
    const s = readBuildSettings({ ...BUILT, VITE_QUORVENITH_SERVICE_AT_RUN_TIME: atRunTime }, '1.0.0', runtime);
    expect({ apiBase: s.apiBase, wsBase: s.wsBase, updateManifestUrl: s.updateManifestUrl }).toEqual(expected);
  });

  it('builds the Google redirect address with exactly one slash', () => {
    expect(googleRedirectUrl('http://api.test//')).toBe('http://api.test/auth/google/desktop/callback');
    expect(googleRedirectUrl('http://api.test')).toBe('http://api.test/auth/google/desktop/callback');
  });
});
