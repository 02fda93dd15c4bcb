// What the semantic index benchmarks share: a home of memos with the OpenAI
// key stored, the program started on it with the embeddings fake in place of
// the service, and the wait for the similar items of an Enter search.
import BetterSqlite3 from 'better-sqlite3';
import type { Page } from 'puppeteer-core';
import { launchApp, type RunningApp } from '../../tests/e2e/harness';
import type { EmbeddingsServer } from '../../tests/fakes/embeddingsServer';
import { percentile, type benchTable } from '../benchReport';
import { memoHome, untilSettled } from '../memoHome';

export const KEY = 'sk-bench-key';

declare global {
  interface Window {
    nilkEmbeddingsBench: typeof import('./benchEntry');
  }
}

/** A home of `size` memos whose settings hold the key (stored before it was protected, which is still read); `setUp` may write more. */
export function memoHomeWithKey(size: number, program: string | undefined, setUp?: (dbPath: string) => void): Promise<string> {
  return memoHome(size, {
    program,
    setUp: (dbPath) => {
      const writer = new BetterSqlite3(dbPath);
      writer.prepare("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('task_openai_api_key', ?)").run(KEY);
      writer.close();
      setUp?.(dbPath);
    },
  });
}

/** The program on `home`, its embeddings requests going to `fake`, once the vault work of its start has settled. */
export async function startWithFake(home: string, program: string | undefined, fake: EmbeddingsServer): Promise<RunningApp> {
  const app = await launchApp({ home, program, env: { NILK_TEST_HOSTS: `api.openai.com=${fake.origin}` } });
  await app.page.setViewport({ width: 1400, height: 900 });
  await app.page.waitForSelector('.task-global-search input', { timeout: 60_000 });
  await untilSettled(app.page, app.dataDir);
  return app;
}

/** Resolves once the similar items of an Enter search are drawn: their heading without its spinner. */
export function similarDrawn(page: Page, timeoutMs: number, polling: number | 'raf'): Promise<unknown> {
  return page.waitForFunction(
    () => {
      const heading = [...document.querySelectorAll('.global-search-heading')].find((h) => h.textContent?.startsWith('유사 결과'));
      return heading && !heading.querySelector('.global-search-spinner');
    },
    { timeout: timeoutMs, polling },
  );
}

const gapCells = (gaps: readonly number[]) => `${percentile(gaps, 0.95).toFixed(0)} ms, longest ${Math.max(...gaps).toFixed(0)} ms`;

/** A row of the frames' gaps: their p95 and the longest, against one frame or, when given, the gaps of the idle page. */
export function recordFrames(table: ReturnType<typeof benchTable>, measure: string, gaps: readonly number[], idle?: readonly number[]): void {
  table.recordCells(
    `${measure} (${gaps.length}): p95 and longest gap; floor: ${idle ? `the idle page's (${idle.length})` : 'one frame'}`,
    idle ? gapCells(idle) : `${(1000 / 60).toFixed(1)} ms`,
    gapCells(gaps),
  );
}
