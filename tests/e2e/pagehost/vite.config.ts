// Builds the page host's test bundle into build/pagehost-page: page
// components mounted by name for end-to-end tests. It is never embedded in
// the program, and the program's own bundle never includes it.
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  plugins: [react()],
  logLevel: 'warn',
  build: {
    // The same folder as bundleDir.ts names (a config file imports no local modules).
    outDir: '../../../build/pagehost-page',
    emptyOutDir: true,
    target: 'chrome102',
    cssTarget: 'chrome102',
    assetsInlineLimit: 0,
    // One unsplit test bundle is what we want here.
    chunkSizeWarningLimit: 4096,
  },
});
