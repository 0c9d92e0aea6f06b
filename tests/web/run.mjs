// Browser tests: builds the page against a dev service started here, serves it on
// 127.0.0.1, and drives Debian's chromium through playwright-core with a fake shell.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startDevService } from '../../tools/dev-service/server.mjs';
import { fakeShellScript } from './fakeShell.mjs';
import { createHarness } from './harness.mjs';
import { registerFoundationTests } from './foundation.browser.mjs';
import { registerOverlayTests } from './overlay.browser.mjs';
import { registerPagesTests } from './pages.browser.mjs';
import { registerSettingsTests } from './settings.browser.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const CHROMIUM = process.env.QV_CHROMIUM || '/usr/bin/chromium';
const EMAIL = 'browser-tests@quorvenith.test';
const PASSWORD = 'browser-tests-password';
const GOOGLE_CLIENT_ID = '123456789012-browsertests0000000000000000000000.apps.googleusercontent.com';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.map': 'application/json',
};

function serveStatic(dir) {
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(`http://x${req.url}`).pathname);
    const file = path.join(dir, urlPath === '/' ? 'index.html' : urlPath);
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function buildPage(outDir, service) {
  const result = spawnSync(
    process.execPath,
    [path.join(ROOT, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'warn'],
    {
      cwd: ROOT,
      stdio: 'inherit',
      env: {
        ...process.env,
        VITE_QUORVENITH_API_BASE: service.url,
        VITE_QUORVENITH_WS_BASE: service.wsUrl,
        VITE_QUORVENITH_UPDATE_MANIFEST_URL: `${service.url}/desktop/latest.json`,
        VITE_GOOGLE_WEB_CLIENT_ID: GOOGLE_CLIENT_ID,
        VITE_ERROR_REPORTING_DSN: '',
      },
    },
  );
  if (result.status !== 0) throw new Error('building the page failed');
}

async function main() {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing (apt-get install chromium)`);
  const service = await startDevService({ port: 0, email: EMAIL, password: PASSWORD, chunkDelayMs: 30 });
  const outDir = mkdtempSync(path.join(tmpdir(), 'qv-web-'));
  let server;
  let browser;
  try {
    buildPage(outDir, service);
    server = await serveStatic(outDir);
    const pageUrl = `http://127.0.0.1:${server.address().port}/`;
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        '--disable-quic',
      ],
    });

    const api = async (method, p, body, token) => {
      const res = await fetch(service.url + p, {
        method,
        headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const json = await res.json();
      if (!res.ok) throw new Error(`${method} ${p}: ${res.status} ${JSON.stringify(json)}`);
      return json;
    };

    /** A fresh browser context with a signed-in session record and a fake shell. */
    async function makeContext() {
      const context = await browser.newContext({ viewport: { width: 600, height: 700 } });
      const errors = [];
      let page;
      const ctx = {
        service,
        pageUrl,
        credentials: { email: EMAIL, password: PASSWORD },
        api,
        errors,
        get page() {
          return page;
        },
        async session({ interviewType = 0, language = 'en', jobTitle = 'Backend Engineer' } = {}) {
          const login = await api('POST', '/auth/login', { email: EMAIL, password: PASSWORD });
          const interview = await api(
            'POST',
            '/interviews',
            { job_title: jobTitle, job_description: '', interview_type: interviewType, language },
            login.access_token,
          );
          return { token: login.access_token, interviewId: String(interview.id), interviewType, language, jobTitle };
        },
        /** Opens the page in a window with the given label, session record and command answers. */
        async open({ label = 'copilot', storage = {}, answers = {}, beforeLoad } = {}) {
          await context.addInitScript((items) => {
            if (sessionStorage.getItem('qv-test-seeded')) return;
            sessionStorage.setItem('qv-test-seeded', '1');
            for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
          }, storage);
          await context.addInitScript({ content: fakeShellScript({ label, answers }) });
          page = await context.newPage();
          page.on('pageerror', (err) => errors.push(String(err)));
          await beforeLoad?.(page);
          await page.goto(pageUrl);
          return page;
        },
        async fakeCalls() {
          return page.evaluate(() => window.__qvFake.calls);
        },
        async dispose(name) {
          // QV_BROWSER_SHOTS=<dir> keeps a picture of each test's last page.
          if (process.env.QV_BROWSER_SHOTS && page) {
            const file = `${name.replace(/[^a-z0-9]+/gi, '-').slice(0, 60)}.png`;
            await page.screenshot({ path: path.join(process.env.QV_BROWSER_SHOTS, file) }).catch(() => undefined);
          }
          await context.close();
        },
      };
      return ctx;
    }

    const harness = createHarness();
    registerFoundationTests(harness);
    registerOverlayTests(harness);
    registerPagesTests(harness);
    registerSettingsTests(harness);
    const { passed, failed } = await harness.run(makeContext);
    console.log(`${passed} passed, ${failed} failed`);
    process.exitCode = failed === 0 ? 0 : 1;
  } finally {
    await browser?.close();
    server?.close();
    await service.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  console.log('0 passed, 1 failed');
  process.exit(1);
});
