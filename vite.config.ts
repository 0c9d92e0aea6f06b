import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string;
};

export default defineConfig({
  plugins: [react()],
  // Relative asset paths: the shell serves the page from its own URI scheme.
  base: './',
  define: {
    __APP_VERSION__: JSON.stringify(pkg.version),
  },
  worker: {
    // A worker has no document: the Markdown worker takes the entity decoder's plain build.
    plugins: () => [
      {
        name: 'worker-entity-decoder',
        enforce: 'pre' as const,
        resolveId: (id: string) =>
          id === 'decode-named-character-reference'
            ? fileURLToPath(new URL('./node_modules/decode-named-character-reference/index.js', import.meta.url))
            : null,
      },
    ],
  },
  build: {
    outDir: 'dist',
    // Maps for error reporting, without a reference in the served scripts.
    sourcemap: 'hidden',
    // Read by the benchmarks: which scripts each page needs.
    manifest: true,
    assetsDir: 'assets',
  },
});
