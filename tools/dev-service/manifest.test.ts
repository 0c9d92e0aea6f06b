// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDevService, type DevService } from './server.mjs';

let service: DevService;

beforeAll(async () => {
  service = await startDevService({ port: 0, manifestVersion: '1.3.1' });
});

afterAll(() => service.close());

describe('update manifest', () => {
  it('serves the configured version uncached, and the control changes it', async () => {
    const first = await fetch(`${service.url}/desktop/latest.json`);
    expect(first.headers.get('cache-control')).toBe('no-store');
    const manifest = await first.json();
    expect(manifest).toMatchObject({
      version: '1.3.1',
      downloads: { macos: expect.stringMatching(/^https:\/\//), linux: expect.stringMatching(/^https:\/\/.*\.deb$/) },
    });

    await fetch(`${service.url}/__control/manifest`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ version: '2.0.0', notes: 'Big one.' }),
    });
    const second = await (await fetch(`${service.url}/desktop/latest.json`)).json();
    expect(second).toMatchObject({ version: '2.0.0', notes: 'Big one.', downloads: manifest.downloads });
  });

  it('answers the page origin across origins', async () => {
    const res = await fetch(`${service.url}/desktop/latest.json`, { headers: { Origin: 'http://127.0.0.1:5173' } });
    expect(res.headers.get('access-control-allow-origin')).toBe('http://127.0.0.1:5173');
  });
});
