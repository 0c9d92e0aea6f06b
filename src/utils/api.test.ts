// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startDevService, type DevService } from '../../tools/dev-service/server.mjs';
import { ApiError, createApiClient, isAuthError } from './api';

const EMAIL = 'tester@quorvenith.test';
const PASSWORD = 'secret-pass';

let service: DevService;
let api: ReturnType<typeof createApiClient>;
let token: string;

async function planFailure(method: string, path: string, status: number, body: string, contentType?: string) {
  await fetch(`${service.url}/__control/fail`, {
    method: 'POST',
    body: JSON.stringify({ method, path, status, body, contentType }),
  });
}

function lastRequest() {
  return service.requests[service.requests.length - 1];
}

beforeAll(async () => {
  service = await startDevService({ port: 0, email: EMAIL, password: PASSWORD, chunkDelayMs: 0 });
  api = createApiClient(service.url);
});

afterAll(() => service.close());

beforeEach(async () => {
  token = (await api.login(EMAIL, PASSWORD)).access_token;
});

describe('JSON requests', () => {
  it('signs in without an Authorization header and gets the LoginResponse', async () => {
    const res = await api.login(EMAIL, PASSWORD);
    expect(res.access_token).toMatch(/\S/);
    expect(res.user?.email).toBe(EMAIL);
    expect(lastRequest().headers).toEqual({ authorization: null, 'content-type': 'application/json' });
    expect(lastRequest().body).toEqual({ email: EMAIL, password: '[redacted]' });
  });

  it('sends the JSON content type and the bearer token on a GET without body', async () => {
    const me = await api.getMe(token);
    expect(me.email).toBe(EMAIL);
    expect(lastRequest()).toMatchObject({
      method: 'GET',
      path: '/auth/me',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    });
  });

  it('creates and cancels an interview', async () => {
    const created = await api.createInterview(token, {
      job_title: 'Backend Engineer',
      job_description: '',
      interview_type: 0,
      language: 'en',
    });
    expect(String(created.id)).toMatch(/\S/);
    expect(Object.keys(lastRequest().body!)).toEqual(['job_title', 'job_description', 'interview_type', 'language']);
    await expect(api.cancelInterview(token, String(created.id))).resolves.toMatchObject({ status: 'cancelled' });
    expect(lastRequest().path).toBe(`/interviews/${created.id}/cancel`);
  });

  it('claims a Google sign-in session with the state that was sent', async () => {
    const redirect = await fetch(`${service.url}/auth/google/desktop/callback?code=${EMAIL}&state=st1`, {
      redirect: 'manual',
    });
    const callback = new URL(redirect.headers.get('location')!);
    expect(callback.protocol).toBe('quorvenith:');
    expect(callback.searchParams.get('state')).toBe('st1');
    const sessionId = callback.searchParams.get('session_id')!;
    await expect(api.googleDesktopClaim({ session_id: sessionId, state: 'other' })).rejects.toMatchObject({
      status: 400,
    });
    const again = await fetch(`${service.url}/auth/google/desktop/callback?code=${EMAIL}&state=st2`, {
      redirect: 'manual',
    });
    const second = new URL(again.headers.get('location')!).searchParams.get('session_id')!;
    const res = await api.googleDesktopClaim({ session_id: second, state: 'st2' });
    expect(res.user?.email).toBe(EMAIL);
  });

  it('sends absent Apple names and e-mail as null', async () => {
    const res = await api.appleNativeLogin({ identity_token: 'tok', email: '', given_name: '' });
    expect(res.user?.email).toBe('apple-user@quorvenith.test');
    expect(lastRequest().body).toEqual({ identity_token: 'tok', email: null, given_name: null, family_name: null });
    expect(Object.keys(lastRequest().body!)).toEqual(['identity_token', 'email', 'given_name', 'family_name']);
  });

  it.each([
    ['a text detail', 401, '{"detail":"Incorrect email or password"}', 'application/json', 'Incorrect email or password'],
    ['a list detail', 422, '{"detail":[{"msg":"Field required"}]}', 'application/json', '[{"msg":"Field required"}]'],
    ['JSON without detail', 500, '{"error":"boom"}', 'application/json', '{"error":"boom"}'],
    ['an empty detail', 400, '{"detail":"","code":7}', 'application/json', '{"detail":"","code":7}'],
    ['plain text', 502, 'Bad Gateway', 'text/plain', 'Bad Gateway'],
    ['an HTML page', 503, '<html><body>down</body></html>', 'text/html', '<html><body>down</body></html>'],
  ])('turns a refusal with %s into ApiError', async (_, status, body, type, message) => {
    await planFailure('GET', '/auth/me', status, body, type);
    const err = await api.getMe(token).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ name: 'ApiError', status, message });
  });

  it('refuses a wrong password with the service detail, and isAuthError knows a 401', async () => {
    const err = await api.login(EMAIL, 'wrong').catch((e: unknown) => e);
    expect(err).toMatchObject({ message: 'Incorrect email or password', status: 401 });
    expect(isAuthError(err)).toBe(true);
    const stale = await api.getMe('not-a-token').catch((e: unknown) => e);
    expect(isAuthError(stale)).toBe(true);
    expect(isAuthError(new ApiError('x', 500))).toBe(false);
    expect(isAuthError({ status: '401' })).toBe(true);
  });

  it('keeps a trailing slash of the base: the address gets a double slash', async () => {
    const slashed = createApiClient(`${service.url}/`);
    await expect(slashed.getMe(token)).rejects.toMatchObject({ status: 404 });
    expect(lastRequest().path).toBe('//auth/me');
  });
});

describe('multipart requests', () => {
  it('uploads a résumé as the part "file" with its name', async () => {
    const file = new File(['Jane Doe, Senior Engineer'], 'cv.txt', { type: 'text/plain' });
    const res = await api.uploadResume(token, file);
    expect(res).toEqual({ filename: 'cv.txt', resume_text: 'Jane Doe, Senior Engineer' });
    const req = lastRequest();
    expect(req.headers.authorization).toBe(`Bearer ${token}`);
    expect(req.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    expect(req.parts?.map((p) => p.name)).toEqual(['file']);
  });

  it('sends feedback parts in order with the default category and the image last', async () => {
    await api.submitFeedback(token, { message: 'Great app' });
    expect(lastRequest().parts).toEqual([
      { name: 'message', value: 'Great app' },
      { name: 'category', value: 'general' },
    ]);
    const image = new File([new Uint8Array([1, 2, 3])], 'shot.png', { type: 'image/png' });
    await api.submitFeedback(token, { message: 'Bug', category: 'bug', imageFile: image });
    expect(lastRequest().parts).toEqual([
      { name: 'message', value: 'Bug' },
      { name: 'category', value: 'bug' },
      { name: 'image', filename: 'shot.png', type: 'image/png', size: 3 },
    ]);
  });

  it('sends the screenshot parts in order with their defaults', async () => {
    const res = await api.analyzeScreenshot(token, {
      image: new Blob([new Uint8Array(10)], { type: 'image/jpeg' }),
      language: '',
      jobTitle: 'SRE',
      interviewType: 2,
    });
    expect(res.text).toMatch(/SRE/);
    expect(lastRequest().parts).toEqual([
      { name: 'image', filename: 'screenshot.jpg', type: 'image/jpeg', size: 10 },
      { name: 'language', value: 'en' },
      { name: 'job_title', value: 'SRE' },
      { name: 'job_description', value: '' },
      { name: 'candidate_name', value: '' },
      { name: 'resume_text', value: '' },
      { name: 'interview_type', value: '2' },
    ]);
  });

  it('sends an Authorization header even with an empty token', async () => {
    const err = await api.submitFeedback('', { message: 'x' }).catch((e: unknown) => e);
    expect(lastRequest().headers.authorization).toBe('Bearer');
    expect(err).toBeInstanceOf(Error);
    expect(err).not.toBeInstanceOf(ApiError);
    expect((err as Error).message).toBe('Not authenticated');
  });

  it.each([
    ['a text detail', '{"detail":"Unsupported file"}', 'Unsupported file'],
    ['a list detail', '{"detail":["a","b"]}', '["a","b"]'],
    ['JSON without detail', '{"error":"x"}', ''],
    ['plain text', 'Request Entity Too Large', 'Request Entity Too Large'],
  ])('reads a multipart refusal with %s', async (_, body, message) => {
    await planFailure('POST', '/interviews/upload-resume', 413, body);
    const err = await api.uploadResume(token, new File(['x'], 'cv.pdf')).catch((e: unknown) => e);
    expect(err).toMatchObject({ name: 'ApiError', status: 413, message });

    await planFailure('POST', '/ai/analyze-screenshot', 400, body);
    const plain = await api
      .analyzeScreenshot(token, { image: new Blob([new Uint8Array(1)]) })
      .catch((e: unknown) => e);
    expect(plain).not.toBeInstanceOf(ApiError);
    expect((plain as Error).message).toBe(message);
    expect((plain as { status?: number }).status).toBeUndefined();
  });
});
