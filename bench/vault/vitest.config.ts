// The vault benchmark: not a test and not part of ./test. Run it with
//   npx vitest run --config bench/vault/vitest.config.ts
// (or every benchmark with bench/run) after building the program.
// NILK_BENCH_SIZES="1000" picks the vault sizes (default 1000 and 10000;
// "1000,10000,50000" adds the largest, which takes a few minutes more).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: '.',
    include: ['bench/vault/**/*.bench-run.ts'],
    testTimeout: 1_800_000,
    hookTimeout: 120_000,
  },
});
