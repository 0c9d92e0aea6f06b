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

  test('the stored theme colours the page before its script has run', async (ctx) => {
    const cases = [
      { stored: 'light', scheme: 'dark', theme: 'light', bg: 'rgb(246, 247, 251)' },
      { stored: 'dark', scheme: 'light', theme: 'dark', bg: 'rgb(15, 16, 20)' },
      { stored: 'system', scheme: 'light', theme: 'light', bg: 'rgb(246, 247, 251)' },
      { stored: 'system', scheme: 'dark', theme: 'dark', bg: 'rgb(15, 16, 20)' },
      { stored: null, scheme: 'light', theme: 'dark', bg: 'rgb(15, 16, 20)' },
    ];
    for (const { stored, scheme, theme, bg } of cases) {
      const page = await ctx.open({
        label: 'main',
        // Only the page itself and its style sheet: no script of the application runs.
        beforeLoad: async (p) => {
          await p.addInitScript((value) => {
            if (value === null) localStorage.removeItem('qv.theme');
            else localStorage.setItem('qv.theme', value);
          }, stored);
          await p.emulateMedia({ colorScheme: scheme });
          await p.route(/\/assets\/.*\.js$/, (route) => route.abort());
        },
      });
      const root = await page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        bg: getComputedStyle(document.documentElement).backgroundColor,
        rendered: document.getElementById('root').childElementCount,
      }));
      assertEqual(root, { theme, bg, rendered: 0 }, `stored ${stored}, system ${scheme}`);
      await page.close();
    }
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

  test('right to left: the language menu stays in the window and arrows point the reading way', async (ctx) => {
    const { token } = await ctx.session();
    const page = await ctx.open({ label: 'main', storage: { 'qv.uiLanguage': 'ar', 'qv.token': token, 'qv.onboarded': 'true' } });
    await page.locator('.qv-home-mode-grid').waitFor();
    const arrowTransform = () => page.locator('.qv-tile-cta svg').first().evaluate((el) => getComputedStyle(el).transform);
    assertEqual(await arrowTransform(), 'matrix(-1, 0, 0, 1, 0, 0)', 'arrow mirrored in Arabic');

    await page.locator('.qv-language-button').click();
    const menu = page.getByRole('menu');
    await menu.waitFor();
    const box = await menu.boundingBox();
    const width = page.viewportSize().width;
    assert(box.x >= 0 && box.x + box.width <= width, `menu ${box.x}..${box.x + box.width} inside 0..${width}`);
    const button = await page.locator('.qv-language-button').boundingBox();
    // Within a pixel: both edges may fall on half pixels.
    assert(Math.abs(box.x - button.x) <= 1, `menu aligned to the button's inline end: ${box.x} vs ${button.x}`);

    await page.getByRole('menuitemradio', { name: /English/ }).click();
    await page.getByRole('button', { name: 'App language' }).waitFor();
    assertEqual(await arrowTransform(), 'none', 'arrow as drawn in English');
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('right to left: English-only pages read left to right under Arabic', async (ctx) => {
    const page = await ctx.open({ label: 'main', storage: { 'qv.uiLanguage': 'ar' } });
    const forgot = page.getByRole('button', { name: 'Forgot password?' });
    await forgot.waitFor();
    assertEqual(await page.evaluate(() => document.documentElement.dir), 'rtl', 'document direction');
    assertEqual(await forgot.evaluate((el) => getComputedStyle(el).direction), 'ltr', 'sign-in page direction');
    const forgotBox = await forgot.boundingBox();
    const submit = await page.getByRole('button', { name: 'Sign in', exact: true }).boundingBox();
    assert(forgotBox.x + forgotBox.width > submit.x + submit.width - 2, '"Forgot password?" on the right');
  });

  test('right to left: the overlay reads left to right and its role rules follow the inline start', async (ctx) => {
    const page = await ctx.open({ label: 'copilot', storage: { 'qv.uiLanguage': 'ar' } });
    await page.locator('.copilot-shell').waitFor();
    assertEqual(await page.locator('.copilot-shell').evaluate((el) => getComputedStyle(el).direction), 'ltr', 'overlay direction');
    const rules = await page.evaluate(() =>
      ['ltr', 'rtl'].map((dir) => {
        const holder = document.createElement('div');
        holder.dir = dir;
        holder.innerHTML = '<div class="copilot-msg is-a"></div><div class="copilot-msg is-q"></div>';
        document.body.append(holder);
        const widths = [...holder.children].map((el) => {
          const cs = getComputedStyle(el);
          return [cs.borderLeftWidth, cs.borderRightWidth];
        });
        holder.remove();
        return widths;
      }),
    );
    assertEqual(
      rules,
      [
        [['2px', '0px'], ['2px', '0px']],
        [['0px', '2px'], ['0px', '2px']],
      ],
      'role rules by direction',
    );
  });
}
