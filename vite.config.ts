import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';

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
  build: {
    outDir: 'dist',
    // Maps for error reporting, without a reference in the served scripts.
    sourcemap: 'hidden',
    // Read by the benchmarks: which scripts each page needs.
    manifest: true,
    assetsDir: 'assets',
  },
});
