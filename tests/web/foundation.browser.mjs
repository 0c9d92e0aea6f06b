import { assert, assertEqual } from './harness.mjs';

export function registerFoundationTests({ test }) {
  test('main window applies the stored theme and language before drawing', async (ctx) => {
    const { token } = await ctx.session();
    const page = await ctx.open({
      label: 'main',
      storage: { 'qv.theme': 'light', 'qv.uiLanguage': 'ar', 'qv.token': token, 'qv.onboarded': 'true' },
    });
    await page.locator('.qv-topbar').waitFor();
    const root = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-theme'),
      preference: document.documentElement.getAttribute('data-theme-preference'),
      dir: document.documentElement.getAttribute('dir'),
      bg: getComputedStyle(document.querySelector('.qv-app-bg')).backgroundColor,
    }));
    assertEqual(root, { theme: 'light', preference: 'light', dir: 'rtl', bg: 'rgb(246, 247, 251)' }, 'root settings');
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('the top bar language menu relabels the page and remembers the choice', async (ctx) => {
    const { token } = await ctx.session();
    const page = await ctx.open({ label: 'main', storage: { 'qv.token': token, 'qv.onboarded': 'true' } });
    await page.getByRole('button', { name: 'App language' }).click();
    await page.getByRole('menuitemradio', { name: /Deutsch/ }).click();
    await page.getByRole('button', { name: 'App-Sprache' }).waitFor();
    assertEqual(await page.evaluate(() => localStorage.getItem('qv.uiLanguage')), 'de', 'stored language');
    await page.reload();
    const label = await page.getByRole('button', { name: 'App-Sprache' }).textContent();
    assert(label.includes('DE'), `short label after reload: ${label}`);
  });

  test('the dev service answers the page origin across origins', async (ctx) => {
    const page = await ctx.open({ label: 'main' });
    const result = await page.evaluate(async (base) => {
      const res = await fetch(`${base}/auth/login`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email: 'nobody@quorvenith.test', password: 'x' }),
      });
      return { status: res.status, body: await res.json() };
    }, ctx.service.url);
    assertEqual(result, { status: 401, body: { detail: 'Incorrect email or password' } }, 'cross-origin refusal');
  });
}
