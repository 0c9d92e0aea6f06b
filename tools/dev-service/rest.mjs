// REST routes of the service stand-in, in the service's `detail` convention.
import { MAX_FORM_BYTES, MAX_JSON_BYTES, field, parseJson, parseMultipart, readBody, refuse, sendJson } from './http.mjs';
import { analysisText, resumeTextOf } from './script.mjs';

function bearer(req) {
  const auth = req.headers.authorization ?? '';
  return auth.startsWith('Bearer ') ? auth.slice('Bearer '.length) : '';
}

function missingFields(body, names) {
  return names
    .filter((n) => typeof body?.[n] !== 'string' || body[n] === '')
    .map((n) => ({ loc: ['body', n], msg: 'Field required', type: 'missing' }));
}

/** Optional fields of the wrong type: name -> 'string' | 'number'. */
function mistypedFields(body, types) {
  return Object.entries(types)
    .filter(([n, type]) => body[n] !== undefined && body[n] !== null && typeof body[n] !== type)
    .map(([n, type]) => ({ loc: ['body', n], msg: `Input should be a valid ${type}`, type: `${type}_type` }));
}

export function createRestRoutes(store) {
  async function jsonBody(req, res, entry) {
    const parsed = parseJson(await readBody(req, MAX_JSON_BYTES));
    if (!parsed.ok || parsed.value === null || typeof parsed.value !== 'object' || Array.isArray(parsed.value)) {
      refuse(res, 400, 'Body is not a JSON object');
      return undefined;
    }
    // The request log keeps bodies for tests, never a password.
    entry.body = { ...parsed.value };
    if ('password' in entry.body) entry.body.password = '[redacted]';
    return parsed.value;
  }

  function authed(req, res) {
    const user = store.userForToken(bearer(req));
    if (!user) refuse(res, 401, 'Not authenticated');
    return user;
  }

  async function multipart(req, res, entry) {
    const parts = await parseMultipart(req, await readBody(req, MAX_FORM_BYTES));
    if (!parts) {
      refuse(res, 400, 'Expected a multipart form');
      return undefined;
    }
    entry.parts = parts.map((p) =>
      p.bytes
        ? { name: p.name, filename: p.filename, type: p.type, size: p.bytes.length }
        : { name: p.name, value: p.value },
    );
    return parts;
  }

  const routes = [
    ['POST', /^\/auth\/login$/, async (req, res, _url, _match, entry) => {
      const body = await jsonBody(req, res, entry);
      if (!body) return;
      const missing = missingFields(body, ['email', 'password']);
      if (missing.length) return refuse(res, 422, missing);
      const user = store.findUser(body.email);
      if (!user || !user.password || user.password !== body.password) {
        return refuse(res, 401, 'Incorrect email or password');
      }
      sendJson(res, 200, store.issueTokens(user));
    }],

    ['GET', /^\/auth\/google\/desktop\/callback$/, (req, res, url) => {
      // Stands in for Google's redirect: the code names the account to sign in.
      const state = url.searchParams.get('state') ?? '';
      const code = url.searchParams.get('code') ?? '';
      const target = new URL('quorvenith://auth/callback');
      target.searchParams.set('state', state);
      if (!code) {
        target.searchParams.set('error', 'access_denied');
      } else {
        target.searchParams.set('session_id', store.addGoogleSession(state, code.includes('@') ? code : 'google-user@quorvenith.test'));
      }
      res.writeHead(302, { Location: target.toString() });
      res.end();
    }],

    ['POST', /^\/auth\/google\/desktop\/claim$/, async (req, res, _url, _match, entry) => {
      const body = await jsonBody(req, res, entry);
      if (!body) return;
      const missing = missingFields(body, ['session_id', 'state']);
      if (missing.length) return refuse(res, 422, missing);
      const session = store.takeGoogleSession(body.session_id);
      if (!session || session.state !== body.state) {
        return refuse(res, 400, 'Sign-in session expired or invalid');
      }
      sendJson(res, 200, store.issueTokens(store.ensureUser(session.email)));
    }],

    ['POST', /^\/auth\/apple\/native$/, async (req, res, _url, _match, entry) => {
      const body = await jsonBody(req, res, entry);
      if (!body) return;
      if (typeof body.identity_token !== 'string' || body.identity_token === '') {
        return refuse(res, 400, 'Missing identity token');
      }
      const email = typeof body.email === 'string' && body.email ? body.email : 'apple-user@quorvenith.test';
      const name = [body.given_name, body.family_name].filter((v) => typeof v === 'string' && v).join(' ');
      sendJson(res, 200, store.issueTokens(store.ensureUser(email, name)));
    }],

    ['GET', /^\/auth\/me$/, (req, res) => {
      const user = authed(req, res);
      if (user) sendJson(res, 200, store.publicUser(user));
    }],

    ['DELETE', /^\/auth\/account$/, (req, res) => {
      const user = authed(req, res);
      if (!user) return;
      store.deleteUser(user);
      sendJson(res, 200, { status: 'deleted' });
    }],

    ['POST', /^\/interviews$/, async (req, res, _url, _match, entry) => {
      const user = authed(req, res);
      if (!user) return;
      const body = await jsonBody(req, res, entry);
      if (!body) return;
      if (typeof body.job_title !== 'string' || body.job_title.trim() === '') {
        return refuse(res, 422, [{ loc: ['body', 'job_title'], msg: 'Field required', type: 'missing' }]);
      }
      const mistyped = mistypedFields(body, { job_description: 'string', interview_type: 'number', language: 'string' });
      if (mistyped.length) return refuse(res, 422, mistyped);
      const interview = store.createInterview(user, {
        job_title: body.job_title,
        job_description: String(body.job_description ?? ''),
        interview_type: body.interview_type,
        language: String(body.language ?? 'en'),
      });
      sendJson(res, 200, { id: interview.id, status: interview.status });
    }],

    ['POST', /^\/interviews\/upload-resume$/, async (req, res, _url, _match, entry) => {
      const user = authed(req, res);
      if (!user) return;
      const parts = await multipart(req, res, entry);
      if (!parts) return;
      const file = field(parts, 'file');
      if (!file || !file.bytes) return refuse(res, 400, 'No file uploaded');
      const text = resumeTextOf(file.filename ?? '', file.bytes);
      if (!text) return refuse(res, 422, 'Could not read any text from the file');
      sendJson(res, 200, { filename: file.filename, resume_text: text });
    }],

    ['POST', /^\/interviews\/([^/]+)\/cancel$/, (req, res, _url, match) => {
      const user = authed(req, res);
      if (!user) return;
      const interview = store.interview(decodeURIComponent(match[1]));
      if (!interview || interview.owner !== user.email) return refuse(res, 404, 'Interview not found');
      store.cancelInterview(interview);
      sendJson(res, 200, { id: interview.id, status: interview.status });
    }],

    ['POST', /^\/feedback$/, async (req, res, _url, _match, entry) => {
      const user = authed(req, res);
      if (!user) return;
      const parts = await multipart(req, res, entry);
      if (!parts) return;
      const message = field(parts, 'message')?.value ?? '';
      if (message.trim() === '') return refuse(res, 422, 'Message must not be empty');
      sendJson(res, 200, { status: 'received' });
    }],

    ['POST', /^\/ai\/analyze-screenshot$/, async (req, res, _url, _match, entry) => {
      const user = authed(req, res);
      if (!user) return;
      const parts = await multipart(req, res, entry);
      if (!parts) return;
      const image = field(parts, 'image');
      if (!image || !image.bytes || image.bytes.length === 0) return refuse(res, 400, 'No image uploaded');
      const value = (name) => field(parts, name)?.value ?? '';
      sendJson(res, 200, {
        text: analysisText({
          bytes: image.bytes.length,
          type: image.type,
          jobTitle: value('job_title'),
          language: value('language'),
        }),
      });
    }],
  ];

  /** Answers the request when a route matches; false otherwise. */
  return async function handle(req, res, url, entry) {
    for (const [method, re, fn] of routes) {
      const match = re.exec(url.pathname);
      if (!match) continue;
      if (req.method !== method) continue;
      await fn(req, res, url, match, entry);
      return true;
    }
    return false;
  };
}
