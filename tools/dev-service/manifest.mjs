// The update manifest the standalone edition checks, served at /desktop/latest.json.
import { sendJson } from './http.mjs';

export const MANIFEST_PATH = '/desktop/latest.json';

export function createManifest({ version = '1.3.0', notes = '' } = {}) {
  const manifest = {
    version,
    notes,
    publishedAt: new Date(0).toISOString(),
    downloads: {
      macos: 'https://downloads.quorvenith.test/Quorvenith-latest.dmg',
      windows: 'https://downloads.quorvenith.test/Quorvenith-latest.exe',
      linux: 'https://downloads.quorvenith.test/Quorvenith-latest.deb',
    },
  };
  return {
    /** Answers GET of the manifest path; false for any other request. */
    handle(req, res, url) {
      if (req.method !== 'GET' || url.pathname !== MANIFEST_PATH) return false;
      res.setHeader('Cache-Control', 'no-store');
      sendJson(res, 200, manifest);
      return true;
    },
    /** Replaces fields of the served manifest (tests and demos). */
    set(fields) {
      Object.assign(manifest, fields);
      return manifest;
    },
  };
}
