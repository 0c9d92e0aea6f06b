// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startDevService, type DevService } from './server.mjs';

let service: DevService;
let token: string;
let interviewId: string;

async function post(path: string, body: unknown, auth?: string) {
  const res = await fetch(service.url + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(auth ? { Authorization: `Bearer ${auth}` } : {}) },
    body: JSON.stringify(body),
  });
  return res.json();
}

function connect(query: string) {
  const ws = new WebSocket(`${service.wsUrl}/ws/copilot?${query}`);
  const messages: Array<Record<string, unknown>> = [];
  const closed = new Promise<number>((resolve) => ws.on('close', (code) => resolve(code)));
  const opened = new Promise<void>((resolve) => ws.on('open', () => resolve()));
  ws.on('message', (data) => messages.push(JSON.parse(data.toString())));
  const until = (pred: () => boolean) =>
    new Promise<void>((resolve) => {
      const check = () => (pred() ? resolve() : ws.once('message', check));
      check();
    });
  return { ws, messages, closed, opened, until };
}

/** 100 ms blocks of 16 kHz float32: a tone for speech, zeros for silence. */
function block(loud: boolean): Buffer {
  const buf = Buffer.alloc(1600 * 4);
  for (let i = 0; i < 1600; i++) buf.writeFloatLE(loud ? 0.3 * Math.sin(i / 5) : 0, i * 4);
  return buf;
}

beforeAll(async () => {
  service = await startDevService({ port: 0, chunkDelayMs: 0 });
  token = (await post('/auth/login', { email: 'demo@quorvenith.test', password: 'demo-password' })).access_token;
  interviewId = String((await post('/interviews', { job_title: 'SRE', job_description: '', interview_type: 1, language: 'en' }, token)).id);
});

afterAll(() => service.close());

describe('dev service CORS', () => {
  it.each([
    ['qv://app', 'qv://app'],
    ['http://127.0.0.1:5173', 'http://127.0.0.1:5173'],
    ['http://localhost:4173', 'http://localhost:4173'],
    ['https://elsewhere.test', null],
  ])('answers the preflight of %s with %s', async (origin, allowed) => {
    const res = await fetch(`${service.url}/auth/login`, {
      method: 'OPTIONS',
      headers: {
        Origin: origin,
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'content-type,authorization',
      },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-origin')).toBe(allowed);
    if (allowed) expect(res.headers.get('access-control-allow-headers')).toMatch(/Authorization/);
  });
});

describe('dev service live session', () => {
  it.each([
    ['a bad token', () => `interview_id=${interviewId}&token=wrong`, 4003],
    ['no token', () => `interview_id=${interviewId}`, 4003],
    ['an unknown interview', () => `interview_id=nope&token=${token}`, 4004],
  ])('closes for %s with %i', async (_, query, code) => {
    expect(await connect(query()).closed).toBe(code);
  });

  it('answers a transcript with a transcription, chunks and one final answer', async () => {
    const s = connect(`interview_id=${interviewId}&token=${token}`);
    await s.opened;
    s.ws.send(JSON.stringify({ type: 'config', language: 'en', job_title: 'SRE', interview_type: 1 }));
    s.ws.send(JSON.stringify({ type: 'transcript_text', text: 'What is a load balancer?', language: 'en' }));
    await s.until(() => s.messages.some((m) => m.type === 3));
    expect(s.messages[0]).toEqual({ type: 1, text: 'What is a load balancer?' });
    const chunks = s.messages.filter((m) => m.type === 4);
    const final = s.messages.find((m) => m.type === 3)!;
    expect(chunks.length).toBeGreaterThan(1);
    expect(new Set(chunks.map((c) => c.response_id))).toEqual(new Set([final.response_id]));
    expect(chunks.map((c) => c.text).join('')).toBe(final.text);
    expect(final.text).toContain('What is a load balancer?');
    s.ws.close(1000);
  });

  it('turns speech followed by silence into a transcription', async () => {
    const s = connect(`interview_id=${interviewId}&token=${token}`);
    await s.opened;
    s.ws.send(JSON.stringify({ type: 'config', language: 'en' }));
    for (let i = 0; i < 3; i++) s.ws.send(block(false));
    for (let i = 0; i < 8; i++) s.ws.send(block(true));
    for (let i = 0; i < 6; i++) s.ws.send(block(false));
    await s.until(() => s.messages.some((m) => m.type === 3));
    expect(s.messages[0]).toMatchObject({ type: 2 });
    const transcription = s.messages.find((m) => m.type === 1)!;
    expect(transcription.text).toMatch(/\(0\.8 s of speech\)$/);
    expect(service.sessions.at(-1)).toMatchObject({ audioFrames: 17, audioBytes: 17 * 6400 });
    s.ws.close(1000);
  });

  it('refuses the next connections on request', async () => {
    await fetch(`${service.url}/__control/refuse-connections`, { method: 'POST', body: '{"count":1}' });
    const refused = connect(`interview_id=${interviewId}&token=${token}`);
    refused.ws.on('error', () => {});
    expect(await refused.closed).toBe(1006);
    const accepted = connect(`interview_id=${interviewId}&token=${token}`);
    await accepted.opened;
    accepted.ws.close(1000);
  });

  it('streams a scripted conversation on request and answers once it is sent', async () => {
    const s = connect(`interview_id=${interviewId}&token=${token}`);
    await s.opened;
    const res = await post('/__control/converse', { count: 2, pieces: 5, pieceDelayMs: 1 });
    expect(res.sockets).toBeGreaterThanOrEqual(1);
    await s.until(() => s.messages.filter((m) => m.type === 3).length === 2);
    expect(s.messages.map((m) => m.type)).toEqual([1, 4, 4, 4, 4, 4, 3, 1, 4, 4, 4, 4, 4, 3]);
    const first = s.messages.slice(1, 6).map((m) => m.text).join('');
    expect(s.messages[6].text).toBe(first);
    expect(s.messages[0].text).toBe('Scripted question 1?');
    expect(first.length).toBeGreaterThanOrEqual(60);
    s.ws.close(1000);
  });

  it.each([
    [true, [4, 4, 3]],
    [false, [4, 4]],
  ])('with end %s, a scripted answer gets the message types %j', async (end, types) => {
    const s = connect(`interview_id=${interviewId}&token=${token}`);
    await s.opened;
    await post('/__control/answer', { text: 'abcd', chunkChars: 2, end });
    await post('/__control/answer', { text: 'z', chunkChars: 1 });
    await s.until(() => s.messages.some((m) => m.text === 'z' && m.type === 3));
    expect(s.messages.slice(0, -2).map((m) => m.type)).toEqual(types);
    s.ws.close(1000);
  });

  it('drops live sockets without a close frame on request', async () => {
    const s = connect(`interview_id=${interviewId}&token=${token}`);
    await s.opened;
    const res = await fetch(`${service.url}/__control/drop`, { method: 'POST' });
    // Sockets closed by earlier tests may still be finishing their close.
    expect((await res.json()).dropped).toBeGreaterThanOrEqual(1);
    expect(await s.closed).toBe(1006);
  });
});
