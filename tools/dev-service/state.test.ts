// @vitest-environment node
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';

const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));

interface Running {
  proc: ChildProcess;
  url: string;
  stop(): Promise<void>;
}

let dataDir: string;
const running: Running[] = [];

/** Runs the stand-in as `npm run dev-service` does; resolves once it listens or exits. */
function start(args: string[] = [], port = 0) {
  const proc = spawn(process.execPath, [SERVER, ...args], {
    env: { ...process.env, QV_DEV_SERVICE_PORT: String(port), QV_DEV_SERVICE_DATA_DIR: dataDir },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  proc.stdout!.on('data', (d) => (stdout += d));
  proc.stderr!.on('data', (d) => (stderr += d));
  const exited = new Promise<number | null>((resolve) => proc.on('exit', (code) => resolve(code)));
  const listening = new Promise<Running>((resolve, reject) => {
    proc.stdout!.on('data', () => {
      const m = /listening on (http:\/\/\S+)/.exec(stdout);
      if (!m) return;
      const r = { proc, url: m[1], stop: async () => void (proc.kill('SIGTERM'), await exited) };
      running.push(r);
      resolve(r);
    });
    exited.then((code) => reject(new Error(`exited with ${code}: ${stderr}`)));
  });
  return { listening, exited, output: () => ({ stdout, stderr }) };
}

async function call(base: string, method: string, path: string, body?: unknown, token?: string) {
  const res = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

async function signIn(base: string) {
  const login = await call(base, 'POST', '/auth/login', { email: 'demo@quorvenith.test', password: 'demo-password' });
  const token = login.body.access_token as string;
  const interview = await call(base, 'POST', '/interviews', { job_title: 'SRE' }, token);
  return { token, interviewId: interview.body.id as string };
}

function liveSessionCloseCode(base: string, token: string, interviewId: string) {
  const ws = new WebSocket(`${base.replace('http', 'ws')}/ws/copilot?interview_id=${interviewId}&token=${token}`);
  ws.on('open', () => ws.close(1000));
  return new Promise<number>((resolve) => ws.on('close', (code) => resolve(code)));
}

beforeEach(() => {
  dataDir = mkdtempSync(join(tmpdir(), 'qv-dev-service-'));
});

afterEach(async () => {
  for (const r of running.splice(0)) await r.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

// Each case starts node processes: generous on a busy machine.
describe('dev service state across restarts', { timeout: 30_000 }, () => {
  it.each([
    ['a restart keeps', [], 200, 1000],
    ['the reset switch forgets', ['--reset'], 401, 4003],
  ])('%s sign-ins and interviews', async (_, args, meStatus, wsCode) => {
    const first = await start().listening;
    const { token, interviewId } = await signIn(first.url);
    await first.stop();
    expect(existsSync(join(dataDir, 'state.json'))).toBe(true);

    const second = await start(args).listening;
    const me = await call(second.url, 'GET', '/auth/me', undefined, token);
    expect(me.status).toBe(meStatus);
    if (meStatus === 200) expect(me.body.email).toBe('demo@quorvenith.test');
    expect(await liveSessionCloseCode(second.url, token, interviewId)).toBe(wsCode);
    // The configured account always signs in.
    expect((await signIn(second.url)).token).toMatch(/^qv_at_/);
  });

  it('keeps a cancelled interview cancelled', async () => {
    const first = await start().listening;
    const { token, interviewId } = await signIn(first.url);
    expect((await call(first.url, 'POST', `/interviews/${interviewId}/cancel`, undefined, token)).status).toBe(200);
    await first.stop();
    const second = await start().listening;
    const again = await call(second.url, 'POST', `/interviews/${interviewId}/cancel`, undefined, token);
    expect(again.body).toEqual({ id: interviewId, status: 'cancelled' });
  });

  it('starts afresh from a state file it cannot read, and says so in one line', async () => {
    writeFileSync(join(dataDir, 'state.json'), '{"users": 5');
    const s = start();
    const service = await s.listening;
    expect((await signIn(service.url)).token).toMatch(/^qv_at_/);
    const lines = s.output().stderr.trim().split('\n');
    expect(lines).toHaveLength(1);
    expect(lines[0]).toContain(join(dataDir, 'state.json'));
  });
});

describe('dev service on a busy port', { timeout: 30_000 }, () => {
  it('says in one line that it already runs and how to choose another port', async () => {
    const first = await start().listening;
    const port = Number(new URL(first.url).port);
    const second = start([], port);
    second.listening.catch(() => {});
    expect(await second.exited).toBe(1);
    const lines = second.output().stderr.trim().split('\n');
    expect(lines).toHaveLength(1);
    expect(lines[0]).toContain(`port ${port} is in use`);
    expect(lines[0]).toContain('already running');
    expect(lines[0]).toContain('QV_DEV_SERVICE_PORT');
  });
});
