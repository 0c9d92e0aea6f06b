import { assert, assertEqual, waitFor } from './harness.mjs';
import { control } from './pageHelpers.mjs';

const OK = { ok: null };

/** Session record keys for the page's local storage. */
function storageOf(s) {
  return {
    'qv.token': s.token,
    'qv.interviewId': s.interviewId,
    'qv.interviewType': String(s.interviewType),
    'qv.language': s.language,
    'qv.jobTitle': s.jobTitle,
    'qv.onboarded': 'true',
  };
}

/** Answers of a shell on which both speech paths work. */
function shellAnswers(path, extra = {}) {
  return {
    asr_set_mode: OK,
    asr_select_path: { ok: path },
    asr_pipeline_start: OK,
    asr_pipeline_stop: OK,
    start_audio_capture: OK,
    stop_audio_capture: OK,
    ...extra,
  };
}

async function sessionLog(ctx, interviewId) {
  const res = await fetch(`${ctx.service.url}/__control/log`);
  const log = await res.json();
  return log.sessions.filter((s) => s.interviewId === interviewId);
}

async function commands(ctx, name) {
  return (await ctx.fakeCalls()).filter((c) => c.cmd === name);
}

async function start(page) {
  await page.getByTitle('Start', { exact: true }).click();
  await page.getByTitle('Pause', { exact: true }).waitFor();
}

/** Emits "audio-pcm" blocks: 1 s of tone then 0.8 s of silence, as the native side would. */
async function speak(page) {
  await page.evaluate(() => {
    const block = (loud) => {
      const samples = new Float32Array(1600);
      for (let i = 0; i < samples.length; i++) samples[i] = loud ? 0.3 * Math.sin(i / 5) : 0;
      const bytes = new Uint8Array(samples.buffer);
      let bin = '';
      for (const b of bytes) bin += String.fromCharCode(b);
      return { sample_rate: 16000, samples: 1600, data_b64: btoa(bin) };
    };
    for (let i = 0; i < 10; i++) window.__qvFake.emit('audio-pcm', block(true));
    for (let i = 0; i < 8; i++) window.__qvFake.emit('audio-pcm', block(false));
  });
}

/**
 * Plays the service on the page's live-session socket and presses Start: answers with a
 * sender of answer messages once the page has sent its config.
 */
async function scriptedService(page) {
  let socket;
  let configured;
  const ready = new Promise((resolve) => {
    configured = resolve;
  });
  await page.routeWebSocket(/\/ws\/copilot/, (ws) => {
    socket = ws;
    ws.onMessage((message) => {
      if (typeof message === 'string' && JSON.parse(message).type === 'config') configured();
    });
  });
  await start(page);
  await ready;
  return {
    chunk: (text, responseId = 'r1') => socket.send(JSON.stringify({ type: 4, text, response_id: responseId })),
    done: (text, responseId = 'r1') => socket.send(JSON.stringify({ type: 3, text, response_id: responseId })),
  };
}

/** Each block of the answer with its display and box, and the block that holds the cursor. */
function answerLayout(page) {
  return page.evaluate(() => {
    const md = [...document.querySelectorAll('.copilot-msg.is-a .copilot-md')].at(-1);
    const blocks = [...md.querySelectorAll('p, ul, ol, li, blockquote, pre, h1, h2, h3')].map((el) => {
      const r = el.getBoundingClientRect();
      return { tag: el.tagName, display: getComputedStyle(el).display, box: [r.left, r.top, r.width, r.height].map(Math.round) };
    });
    const cursor = md.querySelector('.copilot-cursor');
    const holder = cursor?.parentElement.closest('p, li, pre, h1, h2, h3');
    const last = [...md.querySelectorAll('p, li, pre, h1, h2, h3')].at(-1);
    return { blocks, cursorInLastBlock: cursor ? holder === last : null };
  });
}

/**
 * Records, from now on, the longest gap between two animation frames (window.__qvFrameGap)
 * and how often the answers' Markdown was replaced within one frame (window.__qvRendersInFrame).
 */
function watchFrames(page) {
  return page.evaluate(() => {
    window.__qvFrameGap = 0;
    window.__qvRendersInFrame = 0;
    let frame = 0;
    let last = performance.now();
    const renders = new Map();
    const tick = (now) => {
      window.__qvFrameGap = Math.max(window.__qvFrameGap, now - last);
      last = now;
      frame += 1;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.type !== 'childList' || !r.target.classList?.contains('copilot-md')) continue;
        renders.set(frame, (renders.get(frame) ?? 0) + 1);
        window.__qvRendersInFrame = Math.max(window.__qvRendersInFrame, renders.get(frame));
      }
    }).observe(document.querySelector('.copilot-list'), { childList: true, subtree: true });
  });
}

/** Distance of the list's end below its visible part, and whether "↓ latest" is shown. */
function listView(page) {
  return page.evaluate(() => {
    const list = document.querySelector('.copilot-list');
    return {
      below: list.scrollHeight - list.scrollTop - list.clientHeight,
      jump: document.querySelector('.copilot-jump') !== null,
    };
  });
}

/** Counts every appearance of "↓ latest" from now on in window.__qvJumpShown. */
function countJumpAppearances(page) {
  return page.evaluate(() => {
    window.__qvJumpShown = 0;
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) if (n.classList?.contains('copilot-jump')) window.__qvJumpShown += 1;
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
}

export function registerOverlayTests({ test }) {
  test('cloud path: audio frames go up and a streamed answer shows as Markdown', async (ctx) => {
    const s = await ctx.session({ interviewType: 1 });
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('cloud') });
    await page.getByText('Click ▶ to start a interview.').waitFor();
    await start(page);
    await page.getByText('Listening to the interviewer via system audio…').waitFor();
    assertEqual((await commands(ctx, 'start_audio_capture')).map((c) => c.args), [{ source: 'system' }], 'capture');
    assertEqual((await commands(ctx, 'asr_pipeline_start')).length, 0, 'no pipeline on the cloud path');

    await speak(page);
    const answer = page.locator('.copilot-msg.is-a').last();
    await answer.locator('strong', { hasText: 'Suggested answer' }).waitFor();
    await page.locator('.copilot-msg.is-a .copilot-cursor').waitFor({ state: 'detached' });
    const question = await page.locator('.copilot-msg.is-q .copilot-msg-text').first().textContent();
    assert(/s of speech\)$/.test(question), `transcribed question: ${question}`);
    // The final text is rendered apart from the cursor's removal.
    await waitFor(async () => (await answer.locator('li').count()) === 3, 'answer list rendered');
    assertEqual(await page.getByTestId('copilot-phase').textContent(), 'Listening', 'phase after the answer');

    const [session] = await sessionLog(ctx, s.interviewId);
    assertEqual(session.audioFrames, 18, 'audio frames received by the service');
    assertEqual(session.audioBytes, 18 * 6400, 'audio bytes received by the service');
    assertEqual(session.messages[0], {
      type: 'config', language: 'en', job_title: 'Backend Engineer', job_description: '',
      candidate_name: '', resume_text: '', interview_type: 1,
    }, 'config message');
    assertEqual(ctx.errors, [], 'page errors');
  });

  test('local path: recognised text goes up as transcript_text and no audio frames', async (ctx) => {
    const s = await ctx.session({ interviewType: 0 });
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
    await start(page);
    await page.locator('.copilot-msg.is-a', { hasText: 'Tell me about yourself.' }).waitFor();
    assertEqual((await commands(ctx, 'asr_set_mode')).map((c) => c.args), [{ mode: 'auto' }], 'mode sent');
    assertEqual((await commands(ctx, 'asr_pipeline_start')).map((c) => c.args), [{ language: 'en' }], 'pipeline');
    assertEqual((await commands(ctx, 'start_audio_capture')).map((c) => c.args), [{ source: 'mic' }], 'capture');

    await speak(page);
    await page.evaluate(() => window.__qvFake.emit('asr-transcript', { language: 'en', text: 'What is a hash map?' }));
    await page.locator('.copilot-msg.is-q', { hasText: 'What is a hash map?' }).waitFor();
    await page.locator('.copilot-msg.is-a strong', { hasText: 'Suggested answer' }).waitFor();
    const [session] = await sessionLog(ctx, s.interviewId);
    assertEqual(session.audioFrames, 0, 'no audio on the local path');
    assertEqual(
      session.messages.filter((m) => m.type === 'transcript_text'),
      [{ type: 'transcript_text', text: 'What is a hash map?', language: 'en' }],
      'transcript messages',
    );
  });

  test('capture failure: virtual-device text, then the microphone offer restarts on "mic"', async (ctx) => {
    const s = await ctx.session({ interviewType: 1 });
    const page = await ctx.open({
      storage: storageOf(s),
      answers: shellAnswers('cloud', {
        start_audio_capture: {
          bySource: {
            system: { err: 'SYSTEM_AUDIO_NEEDS_VIRTUAL_DEVICE: no loopback device' },
            mic: { ok: null },
          },
        },
      }),
    });
    await page.getByTitle('Start', { exact: true }).click();
    await page.getByRole('alert').getByText(/cannot capture system audio natively/).waitFor();
    await page.getByRole('button', { name: 'Use microphone instead' }).click();
    await page.getByTitle('Pause', { exact: true }).waitFor();
    await page.getByText('Listening to the interviewer via microphone…').waitFor();
    assertEqual(
      (await commands(ctx, 'start_audio_capture')).map((c) => c.args.source),
      ['system', 'mic'],
      'capture sources',
    );
    assertEqual(await page.getByRole('alert').count(), 0, 'banner cleared');
    await waitFor(async () => {
      const sessions = await sessionLog(ctx, s.interviewId);
      return sessions.length === 2 && sessions[0].messages.at(-1)?.type === 'stop';
    }, 'the failed start to stop its session');
  });

  test('capture failure: the error text with the permission hint', async (ctx) => {
    const s = await ctx.session({ interviewType: 0 });
    const page = await ctx.open({
      storage: storageOf(s),
      answers: shellAnswers('cloud', { start_audio_capture: { err: 'no input device' } }),
    });
    await page.getByTitle('Start', { exact: true }).click();
    await page
      .getByRole('alert')
      .getByText("no input device. Check that a microphone is connected and selected as the input in your system's sound settings.")
      .waitFor();
    assertEqual(await page.getByRole('button', { name: 'Use microphone instead' }).count(), 0, 'no mic offer');
    assert(await page.getByTitle('Start', { exact: true }).isVisible(), 'Start offered again');
  });

  test('Pause stops capture, pipeline and socket; Close clears the page and hides it', async (ctx) => {
    const s = await ctx.session({ interviewType: 0 });
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
    await start(page);
    await page.locator('.copilot-msg.is-a', { hasText: 'Tell me about yourself.' }).waitFor();
    await page.getByTitle('Pause', { exact: true }).click();
    await page.getByTitle('Start', { exact: true }).waitFor();
    assertEqual(await page.getByTestId('copilot-phase').textContent(), 'Idle', 'phase after Pause');
    assertEqual((await commands(ctx, 'stop_audio_capture')).length, 1, 'capture stopped');
    assertEqual((await commands(ctx, 'asr_pipeline_stop')).length, 1, 'pipeline stopped');
    await waitFor(async () => (await sessionLog(ctx, s.interviewId))[0]?.messages.at(-1)?.type === 'stop', 'stop message');
    assert(await page.getByText('Tell me about yourself.').isVisible(), 'conversation kept after Pause');

    await page.keyboard.press('Escape');
    await page.getByText('Click ▶ to start a interview.').waitFor();
    const hides = (await ctx.fakeCalls()).filter((c) => c.window === 'hide');
    assertEqual(hides.length, 1, 'window hidden');
    const log = await (await fetch(`${ctx.service.url}/__control/log`)).json();
    assertEqual(
      log.requests.filter((r) => r.path === `/interviews/${s.interviewId}/cancel`).length,
      0,
      'no cancel after an opened session',
    );
  });

  test('Close before any Start cancels the interview at the service', async (ctx) => {
    const s = await ctx.session();
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('cloud') });
    await page.getByTitle('Close (Esc)').click();
    await waitFor(async () => {
      const log = await (await fetch(`${ctx.service.url}/__control/log`)).json();
      return log.requests.some((r) => r.path === `/interviews/${s.interviewId}/cancel`);
    }, 'the cancel request');
  });

  test('screenshot flow: hide, capture, show/re-pin/focus, analysis shown like an answer', async (ctx) => {
    const s = await ctx.session();
    const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 0xff, 0xd9]).toString('base64');
    const page = await ctx.open({
      storage: storageOf(s),
      answers: shellAnswers('cloud', {
        capture_interactive_screenshot: { waitFor: 'shot' },
      }),
    });
    await waitFor(() => page.evaluate(() => window.__qvFake.listenerCount('screenshot-requested') === 1), 'subscription');
    // Two requests in quick succession start one flow.
    await page.evaluate(() => {
      window.__qvFake.emit('screenshot-requested', null);
      window.__qvFake.emit('screenshot-requested', null);
    });
    await waitFor(() => page.evaluate(() => !!window.__qvFake.pending.shot), 'the capture call');
    await page.evaluate(
      (data) => window.__qvFake.pending.shot.resolve({ data_b64: data, mime_type: 'image/jpeg', filename: 'shot.jpg' }),
      jpeg,
    );
    await page.locator('.copilot-msg.is-a strong', { hasText: 'Screenshot analysis' }).waitFor();
    assert(await page.getByText('Screenshot selected for analysis.').isVisible(), 'question record');
    const calls = await ctx.fakeCalls();
    assertEqual(calls.filter((c) => c.cmd === 'capture_interactive_screenshot').length, 1, 'one capture');
    const order = calls.filter((c) => c.window || c.cmd === 'capture_interactive_screenshot').map((c) => c.window ?? c.cmd);
    // The first "show" is the overlay asking to appear once it has drawn.
    assertEqual(order, ['show', 'hide', 'capture_interactive_screenshot', 'show', 'setAlwaysOnTop', 'setFocus'], 'window order');
    const log = await (await fetch(`${ctx.service.url}/__control/log`)).json();
    const analyses = log.requests.filter((r) => r.path === '/ai/analyze-screenshot');
    assertEqual(analyses.length, 1, 'one analysis request');
    assertEqual(analyses[0].parts[0], { name: 'image', filename: 'shot.jpg', type: 'image/jpeg', size: 10 }, 'image part');
    assertEqual(analyses[0].parts.find((p) => p.name === 'interview_type').value, '2', 'service interview type');
    assertEqual(await page.getByTestId('copilot-phase').textContent(), 'Idle', 'phase with no session');
  });

  test('screenshot flow: a cancelled selection shows nothing', async (ctx) => {
    const s = await ctx.session();
    const page = await ctx.open({
      storage: storageOf(s),
      answers: shellAnswers('cloud', { capture_interactive_screenshot: { err: 'Screenshot Cancelled by user' } }),
    });
    await page.getByTitle('Analyze screenshot (Ctrl+Shift+S)').click();
    await waitFor(async () => (await ctx.fakeCalls()).some((c) => c.window === 'setFocus'), 'the window to come back');
    assertEqual(await page.getByRole('alert').count(), 0, 'no banner');
    assertEqual(await page.locator('.copilot-msg').count(), 0, 'no record');
  });

  test('HTML in a service answer is shown as text and never runs', async (ctx) => {
    const s = await ctx.session();
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
    await start(page);
    const hostile = 'Explain <img src=x onerror="window.__pwned=1"> and <script>window.__pwned=2</script> [x](javascript:window.__pwned=3)';
    await page.evaluate((text) => window.__qvFake.emit('asr-transcript', { language: 'en', text }), hostile);
    const answer = page.locator('.copilot-msg.is-a').last();
    await answer.locator('strong', { hasText: 'Suggested answer' }).waitFor();
    await page.locator('.copilot-cursor').waitFor({ state: 'detached' });
    // The finished answer is drawn a moment after its cursor goes.
    await waitFor(
      async () => (await answer.textContent()).includes('<img src=x onerror="window.__pwned=1">'),
      'tag shown as text',
    );
    assertEqual(await page.locator('.copilot-list img, .copilot-list script').count(), 0, 'no live elements');
    assertEqual(await answer.locator('a').getAttribute('href'), '', 'unsafe link emptied');
    assertEqual(await page.evaluate(() => window.__pwned), undefined, 'nothing ran');
  });

  test('a dropped connection reconnects, resends the config and clears the banner', async (ctx) => {
    const s = await ctx.session();
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
    await start(page);
    await fetch(`${ctx.service.url}/__control/drop`, { method: 'POST' });
    await page.getByRole('alert').getByText('Reconnecting (attempt 1)…').waitFor();
    await page.getByRole('alert').waitFor({ state: 'detached' });
    const sessions = await sessionLog(ctx, s.interviewId);
    assertEqual(sessions.length, 2, 'a second socket');
    assertEqual(sessions[1].messages[0].type, 'config', 'config first on the new socket');
    await page.evaluate(() => window.__qvFake.emit('asr-transcript', { language: 'en', text: 'Still there?' }));
    await page.locator('.copilot-msg.is-q', { hasText: 'Still there?' }).waitFor();
  });

  test('shortcuts: ⌘R sends the instruction with the question, ⌘L unpins, Shift+⌘H does nothing', async (ctx) => {
    const s = await ctx.session();
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
    await start(page);
    await page.evaluate(() => window.__qvFake.emit('asr-transcript', { language: 'en', text: 'Why Rust?' }));
    await page.locator('.copilot-msg.is-a strong', { hasText: 'Suggested answer' }).waitFor();
    await page.keyboard.press('Control+r');
    await waitFor(async () => {
      const [session] = await sessionLog(ctx, s.interviewId);
      return session.messages.some((m) => m.type === 'transcript_text' && m.text.startsWith('[meta] '));
    }, 'the instruction');
    const [session] = await sessionLog(ctx, s.interviewId);
    assertEqual(
      session.messages.filter((m) => m.text?.startsWith('[meta] ')).map((m) => m.text),
      ['[meta] Please regenerate the previous answer with a different angle. (referring to: "Why Rust?")'],
      'instruction text',
    );
    await page.locator('.copilot-msg.is-a strong', { hasText: 'Reworked answer.' }).waitFor();
    await page.keyboard.press('Control+Shift+H');
    await page.keyboard.press('Control+l');
    await page.getByTitle('Pin (Ctrl+L)').waitFor();
    const windowCalls = (await ctx.fakeCalls()).filter((c) => c.window).map((c) => `${c.window}(${c.args.join(',')})`);
    assert(!windowCalls.includes('hide()'), `Shift+⌘H must not hide: ${windowCalls}`);
    assertEqual(windowCalls.at(-1), 'setAlwaysOnTop(false)', 'unpinned');
  });
  test('the list follows chunks that come faster than its smooth scroll, until the user scrolls up', async (ctx) => {
    const s = await ctx.session();
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
    const service = await scriptedService(page);
    await countJumpAppearances(page);
    const paragraph = (i) => `Paragraph ${i}: ${'a sentence that fills the line, '.repeat(6)}\n\n`;
    // Each chunk goes out as soon as the previous one is drawn, long before a smooth scroll ends.
    for (let i = 0; i < 40; i++) {
      service.chunk(paragraph(i));
      await page.locator('.copilot-msg.is-a p', { hasText: `Paragraph ${i}:` }).waitFor();
    }
    await waitFor(async () => (await listView(page)).below < 24, 'the list to reach the end of the answer');
    assertEqual(await page.evaluate(() => window.__qvJumpShown), 0, '"↓ latest" appearances while following');

    // The user scrolls up: the view stays put while chunks arrive, and the button shows.
    await page.locator('.copilot-list').hover();
    await page.mouse.wheel(0, -600);
    await page.locator('.copilot-jump').waitFor();
    await waitFor(async () => (await listView(page)).below > 300, 'the scroll up to settle');
    const top = await page.evaluate(() => document.querySelector('.copilot-list').scrollTop);
    service.chunk(paragraph(40));
    await page.locator('.copilot-msg.is-a p', { hasText: 'Paragraph 40:' }).waitFor();
    assertEqual(await page.evaluate(() => document.querySelector('.copilot-list').scrollTop), top, 'view kept');

    // "↓ latest" jumps to the end and follows again.
    await page.locator('.copilot-jump').click();
    await page.locator('.copilot-jump').waitFor({ state: 'detached' });
    for (let i = 41; i < 50; i++) {
      service.chunk(paragraph(i));
      await page.locator('.copilot-msg.is-a p', { hasText: `Paragraph ${i}:` }).waitFor();
    }
    await waitFor(async () => (await listView(page)).below < 24, 'the list to follow again');
    assert(!(await listView(page)).jump, '"↓ latest" hidden while following');
  });
  test('a streaming answer keeps its lists, quotes and code blocks and does not move when it ends', async (ctx) => {
    const s = await ctx.session();
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
    const service = await scriptedService(page);
    const pieces = [
      '**Plan**\n\n- first point\n- second',
      ' point\n\n> a quote',
      ' that goes on\n\n```\nconst a = 1;',
      '\nconst b = 2;\n```\n\n1. one\n2. two',
    ];
    const expected = [
      ['P', 'UL', 'LI', 'LI'],
      ['P', 'UL', 'LI', 'LI', 'BLOCKQUOTE', 'P'],
      ['P', 'UL', 'LI', 'LI', 'BLOCKQUOTE', 'P', 'PRE'],
      ['P', 'UL', 'LI', 'LI', 'BLOCKQUOTE', 'P', 'PRE', 'OL', 'LI', 'LI'],
    ];
    const inline = [];
    let text = '';
    let layout;
    for (const [i, piece] of pieces.entries()) {
      service.chunk(piece);
      text += piece;
      await waitFor(async () => {
        layout = await answerLayout(page);
        return layout.blocks.length === expected[i].length;
      }, `the blocks of chunk ${i}`);
      assertEqual(layout.blocks.map((b) => b.tag), expected[i], `blocks after chunk ${i}`);
      for (const b of layout.blocks) if (!['block', 'list-item'].includes(b.display)) inline.push(`${i}:${b.tag}:${b.display}`);
      assert(layout.cursorInLastBlock, `cursor inside the last block after chunk ${i}`);
    }
    assertEqual(inline, [], 'blocks drawn inline while streaming');
    const streamed = layout.blocks;
    service.done(text);
    await page.locator('.copilot-msg.is-a .copilot-cursor').waitFor({ state: 'detached' });
    const final = await answerLayout(page);
    assertEqual(final.blocks, streamed, 'blocks of the final answer against the streamed ones');
  });
  test('many small chunks in one frame replace the answer at most once per frame', async (ctx) => {
    const s = await ctx.session();
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
    const service = await scriptedService(page);
    service.chunk('Start: ');
    await page.locator('.copilot-md', { hasText: 'Start:' }).waitFor();
    await watchFrames(page);
    for (let i = 0; i < 300; i++) service.chunk(`word${i} `);
    await page.locator('.copilot-md', { hasText: 'word299' }).waitFor();
    const renders = await page.evaluate(() => window.__qvRendersInFrame);
    assert(renders <= 1, `answer replaced ${renders} times in one frame`);
  });

  // The page must keep drawing frames whatever the service sends.
  const line = 'Some **answer** text with `code` and a [link](https://example.com).\n';
  const heavy = [
    ['100,000 ">"', '>'.repeat(100_000) + ' deep', 'deep'],
    ['a list nested 1,000 deep', Array.from({ length: 1000 }, (_, i) => `${'  '.repeat(i)}- level ${i}`).join('\n'), 'level 999'],
    ['50,000 alternating emphasis marks', '*_'.repeat(50_000) + ' tail', 'tail'],
    // Kept up to its cut, marked by an ellipsis. Streamed only: a single 16 MiB frame costs the
    // browser itself more than a frame's time before any page code runs.
    ['a 16 MiB answer', line.repeat(Math.ceil((16 << 20) / line.length)) + 'The end.', '…', ''],
  ];
  for (const [name, text, tail, finalText = text] of heavy) {
    test(`the overlay keeps drawing frames while it shows ${name}`, async (ctx) => {
      const s = await ctx.session();
      const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
      await start(page);
      await page.locator('.copilot-msg.is-a', { hasText: 'Tell me about yourself.' }).waitFor();
      await watchFrames(page);
      await control(ctx, 'answer', { text, chunkChars: 64 << 10, finalText });
      await waitFor(
        () => page.evaluate((t) => {
          const md = [...document.querySelectorAll('.copilot-msg.is-a .copilot-md')].at(-1);
          if (!md || md.querySelector('.copilot-cursor')) return false;
          let last = md;
          while (last.lastChild) last = last.lastChild;
          return last.textContent.trimEnd().endsWith(t);
        }, tail),
        'the whole answer to show',
        120_000,
      );
      // Parsing such text on the page's own thread stalls frames for far longer than a loaded
      // machine does (under a second).
      const gap = await page.evaluate(() => window.__qvFrameGap);
      assert(gap < 3000, `longest gap between frames: ${Math.round(gap)} ms`);
      // Still answering input.
      await page.keyboard.press('Control+l');
      await page.getByTitle('Pin (Ctrl+L)').waitFor();
    });
  }
  test('links in an answer open in the browser or do nothing, and the session goes on', async (ctx) => {
    const s = await ctx.session();
    const page = await ctx.open({ storage: storageOf(s), answers: shellAnswers('local') });
    const service = await scriptedService(page);
    const pageUrl = page.url();
    await page.evaluate(() => {
      window.__qvSamePage = true;
    });
    const text = 'See [docs](https://example.com/docs), <https://auto.example.com>, [mail](mailto:me@example.com), [here](/elsewhere), [there](other.html) and [bad](javascript:alert(1)).';
    service.chunk(text);
    service.done(text);
    const answer = page.locator('.copilot-msg.is-a').last();
    await answer.locator('a', { hasText: 'docs' }).waitFor();
    for (const name of ['docs', 'https://auto.example.com', 'mail', 'here', 'there', 'bad']) {
      await answer.getByText(name, { exact: true }).click();
    }
    await waitFor(async () => (await ctx.fakeCalls()).filter((c) => c.window === 'openUrl').length === 3, 'three opened links');
    assertEqual(
      (await ctx.fakeCalls()).filter((c) => c.window === 'openUrl').map((c) => c.args[0]),
      ['https://example.com/docs', 'https://auto.example.com', 'mailto:me@example.com'],
      'addresses opened in the browser',
    );
    assertEqual(page.url(), pageUrl, 'page address');
    assert(await page.evaluate(() => window.__qvSamePage === true), 'the page was not reloaded');
    assert(await page.getByTitle('Pause', { exact: true }).isVisible(), 'the session still runs');

    await page.evaluate(() => {
      window.__QV__.openUrl = (url) => Promise.reject(`open \`${url}\`: Operation not supported`);
    });
    await answer.getByText('docs', { exact: true }).click();
    await page.getByRole('alert').getByText('Could not open https://example.com/docs.').waitFor();
    assert(!(await page.getByText('Operation not supported').count()), 'no raw shell text');
  });
}
