// The board benchmark: not a test and not part of ./test. Run it with
//   npx vitest run --config bench/board/vitest.config.ts
// after building the program (it needs the page host, build/nilk-pagehost).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: '.',
    include: ['bench/board/**/*.bench-run.ts'],
    globalSetup: ['bench/board/buildProductionBundle.ts'],
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
  },
});
