// @vitest-environment node
import http from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startDevService, type DevService } from './server.mjs';

let service: DevService;
let token: string;
let interviewId: string;

async function post(path: string, body: unknown, auth?: string) {
  return fetch(service.url + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(auth ? { Authorization: `Bearer ${auth}` } : {}) },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

/** The service still answers: a fresh sign-in works. */
async function expectAlive() {
  const res = await post('/auth/login', { email: 'demo@quorvenith.test', password: 'demo-password' });
  expect(res.status).toBe(200);
}

function session() {
  const ws = new WebSocket(`${service.wsUrl}/ws/copilot?interview_id=${interviewId}&token=${token}`);
  ws.on('error', () => {});
  const closed = new Promise<number>((resolve) => ws.on('close', (code) => resolve(code)));
  const opened = new Promise<void>((resolve) => ws.on('open', () => resolve()));
  return { ws, closed, opened };
}

/** Sends headers that announce a body of `length` bytes and answers the first reply. */
function announceBody(path: string, length: number, chunked = false) {
  return new Promise<{ status: number; body: string }>((resolve, reject) => {
    const req = http.request(`${service.url}${path}`, {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        Authorization: `Bearer ${token}`,
        ...(chunked ? {} : { 'Content-Length': String(length) }),
      },
    });
    req.on('response', (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
    });
    req.on('error', reject);
    if (!chunked) {
      req.write('{"email":"');
      return;
    }
    // Keeps sending 1 MiB pieces until the service answers.
    const piece = Buffer.alloc(1 << 20, 0x20);
    let sent = 0;
    const pump = () => {
      while (sent < length) {
        sent += piece.length;
        if (!req.write(piece)) return void req.once('drain', pump);
      }
      req.end();
    };
    req.on('error', () => {});
    pump();
  });
}

beforeAll(async () => {
  service = await startDevService({ port: 0, chunkDelayMs: 0 });
  token = (await (await post('/auth/login', { email: 'demo@quorvenith.test', password: 'demo-password' })).json())
    .access_token;
  interviewId = String((await (await post('/interviews', { job_title: 'SRE' }, token)).json()).id);
});

afterAll(() => service.close());

describe('dev service live session with bad frames', () => {
  const notText = { toString: null };
  const json = (v: unknown) => JSON.stringify(v);
  it.each([
    ['a transcript whose text is an object', json({ type: 'transcript_text', text: notText }), false, 1007],
    ['a transcript whose language is a number', json({ type: 'transcript_text', text: 'Hi', language: 7 }), false, 1007],
    ['a config whose job title is an object', json({ type: 'config', job_title: notText }), false, 1007],
    ['a config whose interview type is text', json({ type: 'config', interview_type: 'two' }), false, 1007],
    ['a text frame that is not UTF-8', Buffer.from([0x7b, 0xff, 0xfe, 0x7d]), false, 1007],
    ['a 50 MiB binary frame', Buffer.alloc(50 << 20), true, 1009],
  ])('closes for %s and keeps running', async (_, data, binary, code) => {
    const s = session();
    await s.opened;
    s.ws.send(data, { binary });
    expect(await s.closed).toBe(code);
    await expectAlive();
  }, 30_000);

  it.each([
    ['text that is not JSON', 'hello'],
    ['JSON that is not an object', 'null'],
    ['a type that is an object', JSON.stringify({ type: { toString: null }, text: 'Hi' })],
  ])('ignores a frame with %s and answers the next transcript', async (_, frame) => {
    const s = session();
    const messages: Array<Record<string, unknown>> = [];
    s.ws.on('message', (d) => messages.push(JSON.parse(d.toString())));
    await s.opened;
    s.ws.send(frame);
    s.ws.send(JSON.stringify({ type: 'transcript_text', text: 'Still there?', language: 'en' }));
    await new Promise<void>((resolve) => {
      const check = () => (messages.some((m) => m.type === 3) ? resolve() : s.ws.once('message', check));
      check();
    });
    expect(messages[0]).toEqual({ type: 1, text: 'Still there?' });
    s.ws.close(1000);
  });

  it('answers a well-formed transcript after a config whose job title was refused', async () => {
    const bad = session();
    await bad.opened;
    bad.ws.send(JSON.stringify({ type: 'config', job_title: { toString: null } }));
    await bad.closed;

    const s = session();
    const messages: Array<Record<string, unknown>> = [];
    s.ws.on('message', (d) => messages.push(JSON.parse(d.toString())));
    await s.opened;
    s.ws.send(JSON.stringify({ type: 'config', language: 'en', job_title: 'SRE', interview_type: 2 }));
    s.ws.send(JSON.stringify({ type: 'transcript_text', text: 'Why SRE?', language: 'en' }));
    await new Promise<void>((resolve) => {
      const check = () => (messages.some((m) => m.type === 3) ? resolve() : s.ws.once('message', check));
      check();
    });
    expect(messages.find((m) => m.type === 3)?.text).toContain('as a SRE');
    s.ws.close(1000);
  });
});

describe('dev service REST with bad bodies', () => {
  const notText = { toString: null };
  it.each([
    ['a job description that is an object', { job_title: 'SRE', job_description: notText }, 'job_description'],
    ['a language that is an object', { job_title: 'SRE', language: notText }, 'language'],
    ['an interview type that is text', { job_title: 'SRE', interview_type: 'two' }, 'interview_type'],
    ['a job title that is an object', { job_title: notText }, 'job_title'],
  ])('refuses an interview with %s in the detail convention', async (_, body, name) => {
    const res = await post('/interviews', body, token);
    expect(res.status).toBe(422);
    const detail = (await res.json()).detail;
    expect(detail).toEqual([expect.objectContaining({ loc: ['body', name] })]);
  });

  it.each([
    ['text that is not JSON', 'email=demo'],
    ['a JSON list', '[1, 2]'],
  ])('refuses a sign-in whose body is %s in the detail convention', async (_, body) => {
    const res = await post('/auth/login', body);
    expect(res.status).toBe(400);
    expect((await res.json()).detail).toMatch(/JSON object/);
  });

  it.each([
    ['announced', '/interviews', 64 << 20, false],
    ['chunked', '/interviews', 64 << 20, true],
    ['announced multipart', '/feedback', 512 << 20, false],
  ])('refuses an oversized %s body with 413', async (_, path, length, chunked) => {
    const answer = await announceBody(path, length, chunked);
    expect(answer.status).toBe(413);
    expect(JSON.parse(answer.body).detail).toBe('Request body too large');
    await expectAlive();
  });
});
