import { assert, assertEqual, waitFor } from './harness.mjs';
import { serviceLog, signedInStorage, storage } from './pageHelpers.mjs';

// A 1 x 1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

async function openSettings(ctx, { storage: extra = {}, answers = {} } = {}) {
  const page = await ctx.open({ label: 'main', storage: await signedInStorage(ctx, extra), answers });
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('tab', { name: 'Account' }).waitFor();
  return page;
}

export function registerSettingsTests({ test }) {
  test('settings: account e-mail from the service; theme and language survive sign-out', async (ctx) => {
    const page = await openSettings(ctx, { storage: { 'qv.email': 'stored@quorvenith.test' } });
    await page.getByText(ctx.credentials.email).waitFor();

    await page.getByRole('tab', { name: 'Appearance' }).click();
    await page.getByRole('radio', { name: /Light/ }).click();
    await waitFor(async () => (await page.evaluate(() => document.documentElement.dataset.theme)) === 'light', 'light look');
    assertEqual(await page.getByRole('radio', { name: /Light/ }).getAttribute('aria-checked'), 'true', 'checked choice');

    await page.getByRole('button', { name: 'App language' }).click();
    await page.getByRole('menuitemradio', { name: /Deutsch/ }).click();
    await page.getByRole('tab', { name: 'Konto' }).click();
    await page.getByRole('button', { name: 'Abmelden' }).click();

    await page.getByRole('heading', { name: 'Welcome to Quorvenith' }).waitFor();
    const kept = await page.evaluate(() => ['qv.token', 'qv.theme', 'qv.uiLanguage', 'qv.onboarded'].map((k) => localStorage.getItem(k)));
    assertEqual(kept, [null, 'light', 'de', 'true'], 'record after sign-out');
    assertEqual(await page.evaluate(() => document.documentElement.dataset.theme), 'light', 'look after sign-out');
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('settings: account deletion needs the exact word and signs out', async (ctx) => {
    const throwaway = await ctx.api('POST', '/auth/apple/native', { identity_token: 'test', email: 'delete-me@quorvenith.test' });
    const page = await openSettings(ctx, { storage: { 'qv.token': throwaway.access_token } });
    await page.getByText('delete-me@quorvenith.test').waitFor();
    await page.getByRole('button', { name: 'Delete account' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete your account?' });
    const confirm = dialog.getByRole('button', { name: 'Delete account' });
    for (const typed of ['delete', ' DELETE', 'DELETE ']) {
      await dialog.getByPlaceholder('DELETE').fill(typed);
      assert(await confirm.isDisabled(), `disabled for "${typed}"`);
    }
    await dialog.getByPlaceholder('DELETE').fill('DELETE');
    await confirm.click();
    await page.getByRole('heading', { name: 'Welcome to Quorvenith' }).waitFor();
    const me = await fetch(`${ctx.service.url}/auth/me`, { headers: { Authorization: `Bearer ${throwaway.access_token}` } });
    assertEqual(me.status, 401, 'the account is gone');
    assertEqual(await storage(page, 'qv.token'), null, 'token removed');
  });

  test('settings: speech tab downloads a model with progress and shows it ready', async (ctx) => {
    const page = await openSettings(ctx, {
      answers: {
        asr_set_mode: { ok: null },
        asr_status: { ok: { mode: 'auto', capable: true, models: [{ language: 'en', downloaded: false, bytes: 0 }] } },
        asr_download_model: { waitFor: 'download' },
      },
    });
    await page.getByRole('tab', { name: 'Speech' }).click();
    await page.getByText('Not installed').waitFor();
    await page.getByRole('button', { name: 'Download (≈ 100 MB)' }).click();
    await page.getByRole('dialog', { name: 'Download speech model?' }).getByRole('button', { name: 'Download (≈ 100 MB)' }).click();
    await page.getByRole('button', { name: 'Downloading...' }).waitFor();
    await waitFor(() => page.evaluate(() => window.__qvFake.listenerCount('asr-download-progress') === 1), 'subscription');
    await page.evaluate(() =>
      window.__qvFake.emit('asr-download-progress', { language: 'en', bytes_downloaded: 25, bytes_total: 100, stage: 'download', message: '' }),
    );
    await waitFor(
      async () => (await page.locator('.qv-progress > div').evaluate((el) => el.style.width)) === '25%',
      'bar at 25 %',
    );
    for (const theme of ['dark', 'light']) {
      const [track, card] = await page.locator('.qv-progress').evaluate((el, t) => {
        document.documentElement.setAttribute('data-theme', t);
        const bg = (e) => getComputedStyle(e).backgroundColor;
        return [bg(el), bg(el.closest('.qv-card'))];
      }, theme);
      assert(track !== card && track !== 'rgba(0, 0, 0, 0)', `${theme}: track ${track} stands out from the card ${card}`);
    }
    await page.evaluate(() => {
      window.__qvFake.setAnswer('asr_status', { ok: { mode: 'auto', capable: true, models: [{ language: 'en', downloaded: true, bytes: 1 }] } });
      window.__qvFake.pending.download.resolve(null);
    });
    await page.getByText('Installed', { exact: true }).waitFor();
    await page.getByText('Ready', { exact: true }).waitFor();
    assertEqual(await page.locator('.qv-progress').count(), 0, 'bar removed');
    assertEqual(await page.evaluate(() => window.__qvFake.listenerCount('asr-download-progress')), 0, 'unsubscribed');
  });

  test('settings: feedback posts the multipart form; stealth and about tabs', async (ctx) => {
    const page = await openSettings(ctx);
    await page.getByRole('tab', { name: 'Feedback' }).click();
    const send = page.getByRole('button', { name: 'Send feedback' });
    await page.getByLabel('Message').fill('   ');
    assert(await send.isDisabled(), 'blank message cannot be sent');
    await page.getByLabel('Type').selectOption('bug');
    await page.getByLabel('Message').fill('  The overlay flickers.  ');
    await page.getByText('25 / 5000').waitFor();
    await page.getByLabel('Attach a screenshot').setInputFiles({ name: 'shot.gif', mimeType: 'image/bmp', buffer: PNG });
    await page.getByText('Unsupported image type. Please use JPEG, PNG, WEBP or GIF.').waitFor();
    await page.getByLabel('Attach a screenshot').setInputFiles({ name: 'shot.png', mimeType: 'image/png', buffer: PNG });
    await page.getByAltText('Attachment preview').waitFor();
    await send.click();
    await page.getByText(`we'll email you back at ${ctx.credentials.email}.`).waitFor();

    const post = (await serviceLog(ctx)).find((r) => r.method === 'POST' && r.path === '/feedback');
    assertEqual(
      post.parts,
      [
        { name: 'message', value: 'The overlay flickers.' },
        { name: 'category', value: 'bug' },
        { name: 'image', filename: 'shot.png', type: 'image/png', size: PNG.length },
      ],
      'multipart form',
    );
    await page.getByRole('button', { name: 'Send another' }).click();
    assertEqual(await page.getByLabel('Message').inputValue(), '', 'message emptied');

    await page.getByRole('tab', { name: 'Stealth' }).click();
    await page.getByText('On Linux the overlay cannot be hidden from screen sharing or recording', { exact: false }).waitFor();
    await page.getByText('Ctrl H', { exact: true }).waitFor();
    assertEqual(await page.getByText('Invisible to', { exact: false }).count(), 0, 'no capture claims on Linux');

    await page.getByRole('tab', { name: 'About' }).click();
    await page.getByText('Direct Download Edition').waitFor();
    await page.getByText('1.3.0', { exact: true }).waitFor();
    await page.getByRole('link', { name: 'quorvenith.com', exact: true }).click();
    await waitFor(async () => (await ctx.fakeCalls()).find((c) => c.window === 'openUrl'), 'website opened');
    assertEqual((await ctx.fakeCalls()).find((c) => c.window === 'openUrl').args, ['https://quorvenith.com'], 'website address');
    assertEqual(page.url(), ctx.pageUrl, 'the page did not navigate');
    assertEqual(ctx.errors, [], 'page errors');
  });
}
