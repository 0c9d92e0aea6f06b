import { describe, expect, it } from 'vitest';
import { clearSession, getUser, loadConfig, saveConfig } from './config';

describe('session store', () => {
  it('gives the defaults for an empty storage', () => {
    const c = loadConfig();
    expect(c).toMatchObject({
      token: '',
      uiLanguage: 'en',
      language: 'en',
      theme: 'dark',
      interviewType: 0,
      rememberResume: false,
      onboarded: false,
      jobTitle: '',
    });
    expect(typeof c.apiBase).toBe('string');
    expect(typeof c.wsBase).toBe('string');
  });

  it.each([
    ['qv.interviewType', '1', 'interviewType', 1],
    ['qv.interviewType', 'abc', 'interviewType', NaN],
    ['qv.onboarded', 'true', 'onboarded', true],
    ['qv.onboarded', 'TRUE', 'onboarded', false],
    ['qv.rememberResume', '1', 'rememberResume', false],
    ['qv.language', '', 'language', ''],
    ['qv.user', '{"email":"a@b.c"}', 'userJson', '{"email":"a@b.c"}'],
  ])('reads %s=%j by its kind', (key, stored, field, expected) => {
    localStorage.setItem(key, stored);
    expect(loadConfig()[field as keyof ReturnType<typeof loadConfig>]).toEqual(expected);
  });

  it('writes every defined field in its text form and leaves the others alone', () => {
    localStorage.setItem('qv.company', 'Acme');
    saveConfig({ token: 't1', interviewType: 1, rememberResume: true, onboarded: false });
    expect(localStorage.getItem('qv.token')).toBe('t1');
    expect(localStorage.getItem('qv.interviewType')).toBe('1');
    expect(localStorage.getItem('qv.rememberResume')).toBe('true');
    expect(localStorage.getItem('qv.onboarded')).toBe('false');
    expect(localStorage.getItem('qv.company')).toBe('Acme');
  });

  it('never stores the derived fields', () => {
    saveConfig({ ...loadConfig(), token: 'x' });
    expect(Object.keys(localStorage).filter((k) => /apiBase|wsBase/.test(k))).toEqual([]);
  });

  it('clearSession keeps onboarded, theme, uiLanguage and the two other keys', () => {
    saveConfig({
      ...loadConfig(),
      token: 't',
      refreshToken: 'r',
      userJson: '{}',
      email: 'e@x',
      interviewId: '42',
      jobTitle: 'Dev',
      resumeText: 'cv',
      interviewType: 1,
      onboarded: true,
      theme: 'light',
      uiLanguage: 'de',
    });
    localStorage.setItem('qv.update.dismissedVersion', '1.4.0');
    localStorage.setItem('asr.mode', 'local');

    clearSession();

    expect(localStorage.getItem('qv.onboarded')).toBe('true');
    expect(localStorage.getItem('qv.theme')).toBe('light');
    expect(localStorage.getItem('qv.uiLanguage')).toBe('de');
    expect(localStorage.getItem('qv.update.dismissedVersion')).toBe('1.4.0');
    expect(localStorage.getItem('asr.mode')).toBe('local');
    for (const key of ['qv.token', 'qv.user', 'qv.interviewId', 'qv.jobTitle', 'qv.resumeText', 'qv.interviewType']) {
      expect(localStorage.getItem(key)).toBeNull();
    }
  });

  it.each([
    ['absent', null],
    ['empty', ''],
    ['not JSON', '{oops'],
  ])('getUser gives null when qv.user is %s', (_, stored) => {
    if (stored !== null) localStorage.setItem('qv.user', stored);
    expect(getUser()).toBeNull();
  });

  it('getUser parses the stored user', () => {
    localStorage.setItem('qv.user', '{"email":"demo@quorvenith.test"}');
    expect(getUser()).toEqual({ email: 'demo@quorvenith.test' });
  });
});
