// The semantic index benchmark: not a test and not part of ./test. Run it with
//   npx vitest run --config bench/embeddings/vitest.config.ts
// (or every benchmark with bench/run) after building the test program.
// NILK_BENCH_SIZES="1000" picks the sizes (default 10000).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: '.',
    include: ['bench/embeddings/**/*.bench-run.ts'],
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
  },
});
