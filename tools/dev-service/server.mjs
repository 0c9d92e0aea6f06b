// Stand-in for the maker's service: REST API and the live-session socket, on 127.0.0.1.
import http from 'node:http';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createCopilotEndpoint } from './copilot.mjs';
import { BodyTooLarge, parseJson, readBody, refuse, sendJson, sendText } from './http.mjs';
import { createManifest } from './manifest.mjs';
import { createRestRoutes } from './rest.mjs';
import { createStore } from './store.mjs';

const LOOPBACK_ORIGIN_RE = /^https?:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/;

function allowedOrigin(origin, extra) {
  return origin === 'qv://app' || LOOPBACK_ORIGIN_RE.test(origin) || extra.includes(origin);
}

function createRequestLog() {
  const entries = [];
  return {
    entries,
    push(req, url) {
      const entry = {
        method: req.method,
        path: url.pathname,
        headers: {
          authorization: req.headers.authorization ?? null,
          'content-type': req.headers['content-type'] ?? null,
        },
      };
      entries.push(entry);
      return entry;
    },
  };
}

/**
 * Starts the service. Options: port (0 picks a free one), email and password of the
 * test account, extraOrigins for CORS, chunkDelayMs between streamed answer pieces,
 * stateFile to keep users and sessions across restarts (none: memory only) and reset
 * to start that file afresh.
 */
export async function startDevService({
  port = 8787,
  host = '127.0.0.1',
  email = 'demo@quorvenith.test',
  password = 'demo-password',
  extraOrigins = [],
  chunkDelayMs = 40,
  manifestVersion = '1.3.0',
  stateFile,
  reset = false,
} = {}) {
  const store = createStore({ email, password, stateFile, reset, warn: (line) => console.error(line) });
  const requests = createRequestLog();
  const sessions = [];
  const rest = createRestRoutes(store);
  const copilot = createCopilotEndpoint(store, sessions, { chunkDelayMs });
  const manifest = createManifest({ version: manifestVersion });
  const MAX_CONTROL_BYTES = 64 << 20;
  // Planned refusals for tests: method + path -> { status, body, contentType }.
  const failures = new Map();

  async function control(req, res, url) {
    const name = url.pathname.slice('/__control/'.length);
    if (req.method === 'GET' && name === 'log') {
      return sendJson(res, 200, { requests: requests.entries, sessions });
    }
    if (req.method !== 'POST') return sendText(res, 405, 'Method Not Allowed');
    // Tests script answers of many MiB through here.
    const parsed = parseJson(await readBody(req, MAX_CONTROL_BYTES));
    const body = parsed.ok && parsed.value ? parsed.value : {};
    switch (name) {
      case 'reset':
        requests.entries.length = 0;
        sessions.length = 0;
        failures.clear();
        return sendJson(res, 200, { ok: true });
      case 'drop':
        return sendJson(res, 200, { dropped: copilot.dropAll() });
      case 'answer':
        return sendJson(res, 200, {
          sockets: copilot.answerAll(
            String(body.text ?? ''),
            Math.max(1, Number(body.chunkChars ?? 4096)),
            String(body.finalText ?? body.text ?? ''),
            body.end !== false,
          ),
        });
      case 'converse':
        return sendJson(res, 200, {
          sockets: await copilot.converse(
            Math.max(0, Number(body.count ?? 1)),
            Math.max(1, Number(body.pieces ?? 4)),
            Math.max(0, Number(body.pieceDelayMs ?? chunkDelayMs)),
          ),
        });
      case 'refuse-connections':
        copilot.refuseNext(Number(body.count ?? 1));
        return sendJson(res, 200, { ok: true });
      case 'fail':
        failures.set(`${body.method ?? 'GET'} ${body.path}`, {
          status: Number(body.status ?? 500),
          body: String(body.body ?? ''),
          contentType: String(body.contentType ?? 'text/plain; charset=utf-8'),
        });
        return sendJson(res, 200, { ok: true });
      case 'manifest':
        return sendJson(res, 200, manifest.set(body));
      default:
        return sendText(res, 404, 'Not Found');
    }
  }

  const server = http.createServer(async (req, res) => {
    const origin = req.headers.origin;
    if (origin && allowedOrigin(origin, extraOrigins)) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Vary', 'Origin');
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, DELETE, OPTIONS');
      res.setHeader('Access-Control-Allow-Headers', 'Content-Type, Authorization');
      res.setHeader('Access-Control-Max-Age', '600');
    }
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      res.end();
      return;
    }
    // Joined as text: a path starting with "//" must stay a path.
    const url = new URL(`http://127.0.0.1${req.url ?? '/'}`);
    try {
      if (url.pathname.startsWith('/__control/')) return await control(req, res, url);
      const entry = requests.push(req, url);
      const planned = failures.get(`${req.method} ${url.pathname}`);
      if (planned) {
        failures.delete(`${req.method} ${url.pathname}`);
        return sendText(res, planned.status, planned.body, planned.contentType);
      }
      if (manifest.handle(req, res, url)) return;
      if (!(await rest(req, res, url, entry))) sendJson(res, 404, { detail: 'Not Found' });
    } catch (err) {
      if (res.headersSent) return;
      if (err instanceof BodyTooLarge) refuse(res, 413, err.message);
      else refuse(res, 500, `Internal Server Error: ${err?.message ?? err}`);
    }
  });

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(`http://127.0.0.1${req.url ?? '/'}`);
    if (url.pathname !== '/ws/copilot') {
      socket.destroy();
      return;
    }
    copilot.handleUpgrade(req, socket, head, url);
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const actualPort = server.address().port;

  return {
    port: actualPort,
    url: `http://${host}:${actualPort}`,
    wsUrl: `ws://${host}:${actualPort}`,
    requests: requests.entries,
    sessions,
    close() {
      copilot.close();
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

/** The stand-in's own data directory: QV_DEV_SERVICE_DATA_DIR, else under XDG_DATA_HOME. */
function dataDir(env) {
  if (env.QV_DEV_SERVICE_DATA_DIR) return env.QV_DEV_SERVICE_DATA_DIR;
  const base = env.XDG_DATA_HOME?.startsWith('/') ? env.XDG_DATA_HOME : join(homedir(), '.local/share');
  return join(base, 'quorvenith-dev-service');
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const env = process.env;
  const port = Number(env.QV_DEV_SERVICE_PORT || 8787);
  let service;
  try {
    service = await startDevService({
      port,
      email: env.QV_TEST_EMAIL || 'demo@quorvenith.test',
      password: env.QV_TEST_PASSWORD || 'demo-password',
      extraOrigins: (env.QV_DEV_SERVICE_ORIGINS || '').split(',').filter(Boolean),
      manifestVersion: env.QV_DEV_SERVICE_MANIFEST_VERSION || '1.3.0',
      chunkDelayMs: Number(env.QV_DEV_SERVICE_CHUNK_DELAY_MS || 40),
      stateFile: join(dataDir(env), 'state.json'),
      reset: process.argv.includes('--reset'),
    });
  } catch (err) {
    if (err?.code !== 'EADDRINUSE') throw err;
    console.error(
      `dev-service: port ${port} is in use, most likely the service stand-in is already running; ` +
        'choose another port with QV_DEV_SERVICE_PORT',
    );
    process.exit(1);
  }
  console.log(`dev-service listening on ${service.url} (test account ${env.QV_TEST_EMAIL || 'demo@quorvenith.test'})`);
  const shutdown = () => service.close().then(() => process.exit(0));
  process.on('SIGINT', shutdown);
  process.on('SIGTERM', shutdown);
}
