// Bytes of script that each window runs before its first render: the entry, the chunk of the
// page it shows first, and their static imports, read from the build's manifest.
// Usage: node bench/web/first_render_script.mjs [DIST_DIR]
import { readFileSync, statSync } from 'node:fs';

const dist = process.argv[2] ?? 'dist';
const manifest = JSON.parse(readFileSync(`${dist}/.vite/manifest.json`, 'utf8'));
const entry = Object.keys(manifest).find((key) => manifest[key].isEntry);

function closure(key, seen) {
  if (seen.has(key)) return seen;
  seen.add(key);
  for (const imported of manifest[key].imports ?? []) closure(imported, seen);
  return seen;
}

const windows = [
  ['overlay', 'src/pages/Copilot/Copilot.tsx'],
  ['sign-in page', 'src/pages/Onboarding/Onboarding.tsx'],
];
for (const [name, page] of windows) {
  const keys = closure(page, closure(entry, new Set()));
  const bytes = [...keys].reduce((sum, key) => sum + statSync(`${dist}/${manifest[key].file}`).size, 0);
  console.log(`first-render script, ${name}: ${bytes} bytes`);
}
