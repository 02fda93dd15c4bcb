// The chat benchmark: not a test and not part of ./test. Run it with
//   npx vitest run --config bench/chat/vitest.config.ts
// (or every benchmark with bench/run) after building the program.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: '.',
    include: ['bench/chat/**/*.bench-run.ts'],
    testTimeout: 900_000,
    hookTimeout: 120_000,
  },
});
