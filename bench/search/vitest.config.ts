// The global search benchmark: not a test and not part of ./test. Run it with
//   npx vitest run --config bench/search/vitest.config.ts
// after building the program (build/nilk-note).
// NILK_BENCH_SIZES="1000,10000,50000" picks the sizes (default 1000 and 10000).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: '.',
    include: ['bench/search/**/*.bench-run.ts'],
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
  },
});
