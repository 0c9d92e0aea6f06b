// Small HTTP helpers of the service stand-in: bodies, JSON answers, refusals.

export async function readBody(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  return Buffer.concat(chunks);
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
