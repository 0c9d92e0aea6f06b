// Shared steps of the main-window browser tests.
import { waitFor } from './harness.mjs';

export async function signedInStorage(ctx, extra = {}) {
  const { token } = await ctx.session();
  return { 'qv.token': token, 'qv.onboarded': 'true', 'qv.email': ctx.credentials.email, ...extra };
}

export async function control(ctx, name, body = {}) {
  const res = await fetch(`${ctx.service.url}/__control/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return res.json();
}

export async function serviceLog(ctx) {
  const res = await fetch(`${ctx.service.url}/__control/log`);
  return (await res.json()).requests;
}

export const commands = (calls) => calls.filter((c) => c.cmd).map((c) => c.cmd);
export const windowOps = (calls) => calls.filter((c) => c.window);

/** Waits until the fake shell recorded a call matching the predicate. */
export function waitForCall(ctx, predicate, what) {
  return waitFor(async () => (await ctx.fakeCalls()).find(predicate), what);
}

export function storage(page, key) {
  return page.evaluate((k) => localStorage.getItem(k), key);
}
