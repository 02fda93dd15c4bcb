// Builds the page into dist/ for the program to embed, and runs the page's
// unit tests. The development server serves the page with the development
// content-security policy from the program's configuration.
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

const config = JSON.parse(readFileSync(new URL('./config/app.json', import.meta.url), 'utf8'));
const devPolicy = Object.entries(config.app.security.devCsp as Record<string, string>)
  .map(([directive, value]) => `${directive} ${value}`)
  .join('; ');

export default defineConfig({
  root: 'page',
  base: '/',
  plugins: [react()],
  // The time of this build, shown in the mobile settings footer.
  define: { __NILK_BUILD_TIME__: JSON.stringify(new Date().toISOString()) },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'chrome102',
    cssTarget: 'chrome102',
    assetsInlineLimit: 0,
  },
  server: {
    port: 1420,
    strictPort: true,
    headers: { 'Content-Security-Policy': devPolicy },
  },
  test: {
    root: '.',
    include: ['page/**/*.test.{ts,tsx}', 'src/**/*.test.ts', 'tests/fakes/**/*.test.ts', 'tests/support/**/*.test.ts'],
    environment: 'node',
    // Randomised sync runs and character-by-character streams take seconds on a
    // busy two-core machine; the limit is there to end a hung test, not to time one.
    testTimeout: 30_000,
  },
});
