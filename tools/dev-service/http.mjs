// Small HTTP helpers of the service stand-in: bodies, JSON answers, refusals.

// Caps of request bodies: JSON bodies are small; forms carry a résumé or a screenshot.
export const MAX_JSON_BYTES = 1 << 20;
export const MAX_FORM_BYTES = 32 << 20;

/** Thrown by readBody when a body exceeds its cap; answered with 413. */
export class BodyTooLarge extends Error {
  constructor() {
    super('Request body too large');
  }
}

/** The body, or BodyTooLarge past `limit`; the rest is then read and dropped so the client gets the answer. */
export function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    let tooLarge = Number(req.headers['content-length'] ?? 0) > limit;
    if (tooLarge) reject(new BodyTooLarge());
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      if (tooLarge) return;
      size += chunk.length;
      chunks.push(chunk);
      if (size > limit) {
        tooLarge = true;
        chunks.length = 0;
        reject(new BodyTooLarge());
      }
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

export function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(body);
}

export function sendText(res, status, text, contentType = 'text/plain; charset=utf-8') {
  res.writeHead(status, { 'Content-Type': contentType });
  res.end(text);
}

/** A refusal in the `detail` convention. */
export function refuse(res, status, detail) {
  sendJson(res, status, { detail });
}

export function parseJson(buffer) {
  try {
    return { ok: true, value: JSON.parse(buffer.toString('utf8')) };
  } catch {
    return { ok: false };
  }
}

/** Parses a multipart body with the platform's own form-data reader; keeps part order. */
export async function parseMultipart(req, buffer) {
  const type = req.headers['content-type'] ?? '';
  if (!type.toLowerCase().startsWith('multipart/form-data')) return null;
  try {
    const form = await new Response(buffer, { headers: { 'Content-Type': type } }).formData();
    const parts = [];
    for (const [name, value] of form.entries()) {
      if (typeof value === 'string') {
        parts.push({ name, value });
      } else {
        const bytes = Buffer.from(await value.arrayBuffer());
        parts.push({ name, filename: value.name, type: value.type, bytes });
      }
    }
    return parts;
  } catch {
    return null;
  }
}

export function field(parts, name) {
  return parts.find((p) => p.name === name);
}
