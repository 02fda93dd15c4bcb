// Homes of the program holding many memos, shared by the benchmarks: the
// memos are written straight into the database, and the program's first
// vault export is waited for, so that every later start of that home finds
// its database and its vault in agreement, as a user's would be.
import BetterSqlite3 from 'better-sqlite3';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { launchApp, makeHome } from '../tests/e2e/harness';
import { fillMemoDatabase, type MemoFields } from '../tests/support/memoDatabase';

export const DATABASE = 'corvik-note.db';

/** Milliseconds of one round trip of the page's SQL facility. */
export function roundTrip(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const start = performance.now();
    await window.__NILK__!.invoke('plugin:sql|select', { db: 'sqlite:corvik-note.db', query: 'SELECT 1', values: [] });
    return performance.now() - start;
  });
}

/**
 * Waits for the vault work of a start (the first export, the reconcile): until
 * the vault index has `items` rows and ten round trips of the SQL facility in
 * a row answer at once.
 */
export async function untilSettled(page: Page, dataDir: string, items = 0, timeoutMs = 900_000): Promise<void> {
  const reader = new BetterSqlite3(join(dataDir, DATABASE), { readonly: true, fileMustExist: true });
  try {
    const deadline = Date.now() + timeoutMs;
    for (let quiet = 0; quiet < 10; ) {
      if (Date.now() > deadline) throw new Error('the vault work of the start did not settle');
      await new Promise((wait) => setTimeout(wait, 100));
      const { n } = reader.prepare("SELECT count(*) AS n FROM vault_index WHERE entity_type = 'item'").get() as { n: number };
      quiet = n >= items && (await roundTrip(page)) < 10 ? quiet + 1 : 0;
    }
  } finally {
    reader.close();
  }
}

/**
 * A new home whose database holds `memos` memos (the text `memo` gives, in
 * 20 folders) and whose vault has them all; the program is stopped again.
 * `setUp` may write more into the database before the export.
 */
export async function memoHome(
  memos: number,
  options: { program?: string; memo?: (i: number) => MemoFields; setUp?: (dbPath: string) => void } = {},
): Promise<string> {
  const home = makeHome();
  const app = await launchApp({ home, program: options.program });
  try {
    await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 60_000 });
    const dbPath = join(app.dataDir, DATABASE);
    fillMemoDatabase(dbPath, memos, 20, options.memo);
    options.setUp?.(dbPath);
    await app.page.reload();
    await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 60_000 });
    await untilSettled(app.page, app.dataDir, memos);
  } finally {
    await app.stop();
  }
  return home;
}
