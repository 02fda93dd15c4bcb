// The sync benchmark: not a test and not part of ./test. Run it with
//   npx vitest run --config bench/sync/vitest.config.ts
// Build the program first: it measures the push in the real program too.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: '.',
    include: ['bench/sync/**/*.bench-run.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
