import { assert, assertEqual, waitFor } from './harness.mjs';
import { commands, control, serviceLog, signedInStorage, storage, waitForCall, windowOps } from './pageHelpers.mjs';

const MODEL_MISSING = { ok: { mode: 'auto', capable: true, models: [{ language: 'en', downloaded: false, bytes: 0 }] } };
const MODEL_PRESENT = { ok: { mode: 'auto', capable: true, models: [{ language: 'en', downloaded: true, bytes: 1 }] } };

const ONCE_INSTALLED =
  'English speech is recognised on your computer once its speech model is installed; no audio of those sessions leaves it, unless on-device recognition fails to start. Without the model, and in other languages, sessions send their audio to the Quorvenith service to be recognised.';

const OVERLAY_ANSWERS = {
  asr_set_mode: { ok: null },
  open_copilot_window: { ok: null },
  // Capture exclusion may fail; the overlay opens all the same.
  set_window_capture_excluded: { err: 'capture exclusion is not available' },
};

async function openWizard(page, tile) {
  await page.getByRole('button', { name: new RegExp(tile) }).click();
}

export function registerPagesTests({ test }) {
  test('first use: sign-in, welcome and permission lead home and size the window', async (ctx) => {
    const page = await ctx.open({
      label: 'main',
      answers: {
        start_audio_capture: { err: 'permission denied' },
        stop_audio_capture: { ok: null },
        asr_set_mode: { ok: null },
        asr_status: MODEL_MISSING,
      },
    });
    await page.getByRole('heading', { name: 'Welcome to Quorvenith' }).waitFor();
    await waitForCall(ctx, (c) => c.window === 'center', 'centring for onboarding');
    assertEqual(windowOps(await ctx.fakeCalls())[0], { window: 'setSize', args: [720, 670] }, 'onboarding size');

    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.getByText('Please enter your email and password.').waitFor();

    await page.getByLabel('Email').fill(`  ${ctx.credentials.email}  `);
    await page.getByLabel('Password', { exact: true }).fill('wrong password');
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.getByText('Incorrect email or password').waitFor();

    await page.getByLabel('Password', { exact: true }).fill(ctx.credentials.password);
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.getByRole('heading', { name: 'Never blank out in an interview again.' }).waitFor();
    assertEqual(await storage(page, 'qv.email'), ctx.credentials.email, 'stored e-mail');
    assertEqual(await storage(page, 'qv.onboarded'), 'false', 'not onboarded before the last step');

    assertEqual(await page.getByText('Hidden from Zoom', { exact: false }).count(), 0, 'no capture claim on Linux');
    // What leaves the computer, as far as this machine can keep it: the model is not installed yet.
    await page.getByText(ONCE_INSTALLED, { exact: true }).waitFor();
    assertEqual(await page.getByText('no audio leaves your computer', { exact: false }).count(), 0, 'no blanket claim');
    await page.getByRole('button', { name: 'Get started' }).click();
    await page.getByRole('heading', { name: 'About audio capture' }).waitFor();
    await page.getByText("your system's sound settings", { exact: true }).waitFor();
    await page.getByText(`We never record video. ${ONCE_INSTALLED}`, { exact: true }).waitFor();
    assertEqual(await page.getByText('upload raw audio', { exact: false }).count(), 0, 'no claim about raw audio');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('button', { name: /Candidate mode/ }).waitFor();

    const calls = await ctx.fakeCalls();
    assertEqual(
      calls.filter((c) => c.cmd).map((c) => [c.cmd, c.args]),
      [
        ['asr_set_mode', { mode: 'auto' }],
        ['asr_status', {}],
        ['start_audio_capture', { source: 'system' }],
        ['stop_audio_capture', {}],
      ],
      'permission probe',
    );
    await waitForCall(ctx, (c) => c.window === 'setSize' && c.args[0] === 1152, 'signed-in size');
    assertEqual(
      windowOps(await ctx.fakeCalls()).find((c) => c.args[0] === 1152),
      { window: 'setSize', args: [1152, 810] },
      '80 % x 90 % of a 2880 x 1800 monitor at scale 2',
    );
    assertEqual(await storage(page, 'qv.onboarded'), 'true', 'onboarded');
    assert((await storage(page, 'qv.token'))?.startsWith('qv_at_'), 'token stored');
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('Google sign-in: the sheet comes back through the service callback and the claim signs in', async (ctx) => {
    const page = await ctx.open({ label: 'main', answers: { start_web_auth_session: { waitFor: 'sheet' } } });
    await page.getByRole('button', { name: 'Continue with Google' }).click();
    await page.getByRole('button', { name: 'Waiting for Google… (click to cancel)' }).click();
    const call = await waitForCall(ctx, (c) => c.cmd === 'start_web_auth_session', 'the sheet');
    assertEqual(commands(await ctx.fakeCalls()), ['start_web_auth_session'], 'one sheet for two clicks');
    assertEqual(call.args.callbackScheme, 'quorvenith', 'callback scheme');
    const auth = new URL(call.args.authUrl);
    assertEqual(auth.origin + auth.pathname, 'https://accounts.google.com/o/oauth2/v2/auth', 'endpoint');
    assertEqual(auth.searchParams.get('redirect_uri'), `${ctx.service.url}/auth/google/desktop/callback`, 'redirect');

    // Google hands the code to the service's callback, which parks the tokens and redirects to the app.
    const callback = new URL(`${ctx.service.url}/auth/google/desktop/callback`);
    callback.searchParams.set('state', auth.searchParams.get('state'));
    callback.searchParams.set('code', 'google-person@quorvenith.test');
    const redirect = (await fetch(callback, { redirect: 'manual' })).headers.get('location');
    assert(redirect.startsWith('quorvenith://'), `redirect ${redirect}`);
    await page.evaluate((url) => window.__qvFake.pending.sheet.resolve(url), redirect);

    await page.getByRole('heading', { name: 'Never blank out in an interview again.' }).waitFor();
    assertEqual(await storage(page, 'qv.email'), 'google-person@quorvenith.test', 'account of the claim');
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('Google sign-in: a closed sheet shows nothing', async (ctx) => {
    const page = await ctx.open({ label: 'main', answers: { start_web_auth_session: { err: 'cancelled' } } });
    await page.getByRole('button', { name: 'Continue with Google' }).click();
    await waitForCall(ctx, (c) => c.cmd === 'start_web_auth_session', 'the sheet');
    await page.getByRole('button', { name: 'Continue with Google' }).waitFor();
    assertEqual(await page.getByRole('alert').count(), 0, 'no error notice');
    assertEqual(await storage(page, 'qv.token'), null, 'nothing stored');
  });

  test('a refused stored sign-in signs out but keeps look, language and onboarding', async (ctx) => {
    const page = await ctx.open({
      label: 'main',
      storage: {
        'qv.token': 'stale-token',
        'qv.onboarded': 'true',
        'qv.theme': 'light',
        'qv.uiLanguage': 'fr',
        'qv.email': ctx.credentials.email,
        'qv.jobTitle': 'Old role',
      },
    });
    await page.getByRole('heading', { name: 'Welcome to Quorvenith' }).waitFor();
    const kept = await page.evaluate(() =>
      ['qv.token', 'qv.jobTitle', 'qv.theme', 'qv.uiLanguage', 'qv.onboarded'].map((k) => localStorage.getItem(k)),
    );
    assertEqual(kept, [null, null, 'light', 'fr', 'true'], 'session record after the 401');
    assertEqual(await page.getByLabel('Email').inputValue(), '', 'stored e-mail is gone with the session');

    // Re-authentication only: straight home, no welcome step.
    await page.getByLabel('Email').fill(ctx.credentials.email);
    await page.getByLabel('Password', { exact: true }).fill(ctx.credentials.password);
    await page.keyboard.press('Enter');
    await page.locator('.qv-home-mode-grid').waitFor();
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('candidate wizard: Start creates the interview, stores the record and opens the excluded overlay', async (ctx) => {
    const page = await ctx.open({
      label: 'main',
      storage: await signedInStorage(ctx),
      answers: { ...OVERLAY_ANSWERS, asr_status: MODEL_PRESENT },
    });
    await openWizard(page, 'Candidate mode');
    const continueButton = page.getByRole('button', { name: 'Continue' });
    await page.getByLabel('Job title *').fill('   ');
    assert(await continueButton.isDisabled(), 'Continue disabled for a blank title');
    await page.getByLabel('Company (optional)').fill('Acme');
    await page.getByLabel('Job title *').fill(' Staff Engineer ');
    await page.getByLabel(/Job description/).fill('Build things.');
    await continueButton.click();

    await page.getByRole('heading', { name: 'Your resume or CV' }).waitFor();
    await page.getByLabel('...or paste resume text').fill('Ten years of distributed systems.');
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByRole('heading', { name: 'Ready to go' }).waitFor();
    const summary = await page.locator('.qv-summary').innerText();
    assert(summary.includes('Staff Engineer  · Acme') || summary.includes('Staff Engineer · Acme'), `summary role: ${summary}`);
    assert(summary.includes('13 chars') && summary.includes('33 chars'), `summary counts: ${summary}`);

    await page.getByRole('button', { name: 'Start interview' }).click();
    await page.locator('.qv-home-mode-grid').waitFor();

    const calls = await ctx.fakeCalls();
    assertEqual(
      commands(calls),
      ['asr_set_mode', 'asr_status', 'open_copilot_window', 'set_window_capture_excluded'],
      'command order',
    );
    assertEqual(calls.find((c) => c.cmd === 'set_window_capture_excluded').args, { label: 'copilot', excluded: true }, 'exclusion');
    const log = await serviceLog(ctx);
    assert(log.some((r) => r.method === 'POST' && r.path === '/interviews'), 'interview created');
    const record = await page.evaluate(() =>
      Object.fromEntries(
        ['qv.interviewId', 'qv.jobTitle', 'qv.company', 'qv.jobDescription', 'qv.interviewType', 'qv.language', 'qv.resumeText', 'qv.rememberResume'].map(
          (k) => [k, localStorage.getItem(k)],
        ),
      ),
    );
    assert(/^[0-9a-f-]{36}$/.test(record['qv.interviewId']), `interview id ${record['qv.interviewId']}`);
    assertEqual(
      { ...record, 'qv.interviewId': 'id' },
      {
        'qv.interviewId': 'id',
        'qv.jobTitle': ' Staff Engineer ',
        'qv.company': 'Acme',
        'qv.jobDescription': 'Build things.',
        'qv.interviewType': '0',
        'qv.language': 'en',
        'qv.resumeText': 'Ten years of distributed systems.',
        'qv.rememberResume': 'false',
      },
      'session record',
    );
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('interviewer wizard: résumé files, another language, no model check', async (ctx) => {
    const page = await ctx.open({ label: 'main', storage: await signedInStorage(ctx), answers: OVERLAY_ANSWERS });
    await openWizard(page, 'Interviewer mode');
    await page.getByLabel('Target role *').fill('Data Scientist');
    await page.getByLabel('Speech language').selectOption('de');
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByLabel('Candidate name (optional)').fill('Maya');
    const picker = page.getByLabel('Upload (.txt / .md / .pdf / .docx)');
    await picker.setInputFiles({ name: 'cv.doc', mimeType: 'application/msword', buffer: Buffer.from('x') });
    await page.getByText('Unsupported file format. Only .txt, .md, .pdf and .docx are allowed.').waitFor();
    await picker.setInputFiles({
      name: 'CV.PDF',
      mimeType: 'application/pdf',
      buffer: Buffer.from('%PDF-1.4 (Maya Patel) (Statistics and machine learning)'),
    });
    await page.getByText(/Loaded: CV\.PDF \(\d+ chars\)/).waitFor();
    await picker.setInputFiles({ name: 'cv.markdown', mimeType: 'text/markdown', buffer: Buffer.from('# Maya\nPhD in statistics') });
    await page.getByText('Loaded: cv.markdown (24 chars)').waitFor();
    assertEqual(await page.getByLabel('...or paste resume text').inputValue(), '# Maya\nPhD in statistics', 'résumé text');
    await page.getByLabel('Remember this resume for next time').check();
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByRole('heading', { name: 'Ready to go' }).waitFor();
    await page.getByRole('button', { name: 'Start interview' }).click();
    await page.locator('.qv-home-mode-grid').waitFor();

    assertEqual(commands(await ctx.fakeCalls()), ['open_copilot_window', 'set_window_capture_excluded'], 'no model check for German');
    const uploads = (await serviceLog(ctx)).filter((r) => r.path === '/interviews/upload-resume');
    assertEqual(uploads.length, 1, 'only the PDF went to the service');
    const record = await page.evaluate(() =>
      ['qv.interviewType', 'qv.language', 'qv.jobDescription', 'qv.candidateName', 'qv.resumeName', 'qv.rememberResume'].map((k) =>
        localStorage.getItem(k),
      ),
    );
    assertEqual(record, ['1', 'de', '', 'Maya', 'cv.markdown', 'true'], 'session record');

    // The next wizard starts from the remembered résumé.
    await openWizard(page, 'Interviewer mode');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Loaded: cv.markdown (24 chars)').waitFor();
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('the model download offer shows progress, completes and opens the overlay', async (ctx) => {
    const page = await ctx.open({
      label: 'main',
      storage: await signedInStorage(ctx, { 'qv.jobTitle': 'SRE' }),
      answers: { ...OVERLAY_ANSWERS, asr_status: MODEL_MISSING, asr_download_model: { waitFor: 'download' } },
    });
    await openWizard(page, 'Candidate mode');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('button', { name: 'Start interview' }).click();

    const dialog = page.getByRole('dialog', { name: 'Download speech model?' });
    await dialog.waitFor();
    assert((await dialog.innerText()).includes('English speech recognition model (≈ 100 MB)'), 'dialog text');
    await dialog.getByRole('button', { name: 'Download (≈ 100 MB)' }).click();
    await page.getByText('Downloading speech model...').waitFor();
    await waitFor(async () => (await ctx.fakeCalls()).some((c) => c.cmd === 'asr_download_model'), 'download started');
    await waitFor(() => page.evaluate(() => window.__qvFake.listenerCount('asr-download-progress') === 1), 'subscription');

    const width = () => page.locator('.qv-progress > div').evaluate((el) => el.style.width);
    await page.evaluate(() =>
      window.__qvFake.emit('asr-download-progress', { language: 'en', bytes_downloaded: 0, bytes_total: 0, stage: 'download', message: '' }),
    );
    await waitFor(async () => (await width()) === '5%', 'bar at 5 % while the total is unknown');
    await page.evaluate(() =>
      window.__qvFake.emit('asr-download-progress', { language: 'en', bytes_downloaded: 60, bytes_total: 100, stage: 'download', message: '' }),
    );
    await waitFor(async () => (await width()) === '60%', 'bar at 60 %');
    await page.evaluate(() =>
      window.__qvFake.emit('asr-download-progress', { language: 'fr', bytes_downloaded: 1, bytes_total: 100, stage: 'download', message: '' }),
    );
    await page.evaluate(() => window.__qvFake.pending.download.resolve(null));
    await page.locator('.qv-home-mode-grid').waitFor();

    assertEqual(await page.evaluate(() => window.__qvFake.listenerCount('asr-download-progress')), 0, 'unsubscribed');
    const calls = await ctx.fakeCalls();
    assertEqual(calls.find((c) => c.cmd === 'asr_download_model').args, { language: 'en' }, 'download language');
    assert(commands(calls).indexOf('open_copilot_window') > commands(calls).indexOf('asr_download_model'), 'overlay after download');
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('a failed model download says, in the interface language, that the audio goes to the service before Continue', async (ctx) => {
    const page = await ctx.open({
      label: 'main',
      storage: await signedInStorage(ctx, { 'qv.jobTitle': 'SRE', 'qv.uiLanguage': 'de' }),
      answers: { ...OVERLAY_ANSWERS, asr_status: MODEL_MISSING, asr_download_model: { err: 'HTTP request failed' } },
    });
    await openWizard(page, 'Kandidatenmodus');
    await page.getByRole('button', { name: 'Weiter' }).click();
    await page.getByRole('button', { name: 'Weiter' }).click();
    await page.getByRole('button', { name: 'Interview starten' }).click();
    await page.getByRole('dialog', { name: 'Sprachmodell herunterladen?' }).getByRole('button', { name: /Herunterladen/ }).click();

    await page.getByRole('alert').getByText('Model download failed: HTTP request failed.').waitFor();
    const notice = page.getByText(
      'Wenn du fortfährst, sendet diese Sitzung ihren Ton an den Quorvenith-Dienst, um die Sprache zu erkennen.',
      { exact: true },
    );
    await notice.waitFor();
    const continueButton = page.getByRole('button', { name: 'Weiter' });
    const [noticeBox, buttonBox] = [await notice.boundingBox(), await continueButton.boundingBox()];
    assert(noticeBox.y + noticeBox.height <= buttonBox.y, 'the notice sits above Continue');
    assert(!commands(await ctx.fakeCalls()).includes('open_copilot_window'), 'no overlay before Continue');

    await continueButton.click();
    await page.locator('.qv-home-mode-grid').waitFor();
    assert(commands(await ctx.fakeCalls()).includes('open_copilot_window'), 'overlay after Continue');
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('the update prompt offers a newer version; Later puts it off across a reload', async (ctx) => {
    await control(ctx, 'manifest', { version: 'v1.3.1', notes: 'Faster start.' });
    try {
      const page = await ctx.open({ label: 'main', storage: await signedInStorage(ctx) });
      const dialog = page.getByRole('dialog', { name: 'Quorvenith 1.3.1' });
      await dialog.waitFor();
      assert((await dialog.innerText()).includes('You are using 1.3.0.'), 'running version');
      assert((await dialog.innerText()).includes('Faster start.'), 'notes');
      await dialog.getByRole('button', { name: 'Later' }).click();
      await dialog.waitFor({ state: 'detached' });
      const dismissal = JSON.parse(await storage(page, 'qv.update.dismissedVersion'));
      assertEqual(dismissal.version, '1.3.1', 'dismissed version');

      const manifestResponse = page.waitForResponse((r) => r.url().endsWith('/desktop/latest.json'));
      await page.reload();
      await manifestResponse;
      await page.locator('.qv-home-mode-grid').waitFor();
      // Let the check finish with the answer it already has.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      assertEqual(await page.getByRole('dialog').count(), 0, 'no prompt after the reload');

      // A still newer version is offered at once; Download opens the Linux installer's address.
      await control(ctx, 'manifest', { version: '1.4.0' });
      await page.reload();
      const newer = page.getByRole('dialog', { name: 'Quorvenith 1.4.0' });
      await newer.getByRole('button', { name: 'Download' }).click();
      await newer.waitFor({ state: 'detached' });
      const open = (await ctx.fakeCalls()).find((c) => c.window === 'openUrl');
      assertEqual(open.args, ['https://downloads.quorvenith.test/Quorvenith-latest.deb'], 'download address');
      assertEqual(ctx.errors, [], 'page errors');
    } finally {
      await control(ctx, 'manifest', { version: '1.3.0', notes: '' });
    }
  });

  test('the update prompt stays away on Linux when the manifest offers only macOS and Windows installers', async (ctx) => {
    const { downloads } = await (await fetch(`${ctx.service.url}/desktop/latest.json`)).json();
    await control(ctx, 'manifest', { version: '1.3.1', downloads: { macos: downloads.macos, windows: downloads.windows } });
    try {
      let manifestResponse;
      const page = await ctx.open({
        label: 'main',
        storage: await signedInStorage(ctx),
        beforeLoad: (p) => {
          manifestResponse = p.waitForResponse((r) => r.url().endsWith('/desktop/latest.json'));
        },
      });
      await manifestResponse;
      await page.locator('.qv-home-mode-grid').waitFor();
      // Let the check finish with the answer it already has.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      assertEqual(await page.getByRole('dialog').count(), 0, 'no prompt without a Linux address');
      assertEqual((await ctx.fakeCalls()).filter((c) => c.window === 'openUrl'), [], 'nothing opened');
      assertEqual(ctx.errors, [], 'page errors');
    } finally {
      await control(ctx, 'manifest', { version: '1.3.0', downloads });
    }
  });
}
