// The global search benchmark: not a test and not part of ./test. Run it with
//   npx vitest run --config bench/search/vitest.config.ts
// after building the program (build/nilk-note).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: '.',
    include: ['bench/search/**/*.bench-run.ts'],
    testTimeout: 900_000,
    hookTimeout: 120_000,
  },
});
