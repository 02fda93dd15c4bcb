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

/** A memo's file as another tool would write it into the vault: its front matter, an empty line, the body. */
export function memoFileText(uid: string, title: string, body: string): string {
  const updated = '2026-03-01T09:00:00.000+00:00';
  return `---\nid: ${uid}\nkind: memo\ntitle: ${JSON.stringify(title)}\ncompleted: false\nhidden: false\nfavorite: false\ncreated: "${updated}"\nupdated: "${updated}"\n---\n\n${body}`;
}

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
 * `folders` folders, 20 by default) and whose vault has them all; the
 * program is stopped again. `setUp` may write more into the database before
 * the export, and answers how many items it added.
 */
export async function memoHome(
  memos: number,
  options: { program?: string; folders?: number; memo?: (i: number) => MemoFields; setUp?: (dbPath: string) => number | void } = {},
): Promise<string> {
  const home = makeHome();
  const app = await launchApp({ home, program: options.program });
  try {
    await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 60_000 });
    const dbPath = join(app.dataDir, DATABASE);
    fillMemoDatabase(dbPath, memos, options.folders ?? 20, options.memo);
    const added = options.setUp?.(dbPath) ?? 0;
    await app.page.reload();
    await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 60_000 });
    await untilSettled(app.page, app.dataDir, memos + added);
  } finally {
    await app.stop();
  }
  return home;
}

/** Whether the global search's substring index is made and filled on the page's connection (made at once or in slices). */
async function searchIndexFilled(page: Page): Promise<boolean> {
  return page.evaluate(async () => {
    const select = (query: string) =>
      window.__NILK__!.invoke('plugin:sql|select', { db: 'sqlite:corvik-note.db', query, values: [] }) as Promise<Record<string, unknown>[]>;
    const made = (await select("SELECT name FROM sqlite_temp_master WHERE name IN ('item_text_terms', 'item_text_progress')")).map(
      (row) => row.name,
    );
    if (!made.includes('item_text_terms')) return false;
    if (!made.includes('item_text_progress')) return true;
    const [progress] = await select('SELECT upto FROM temp.item_text_progress');
    return Number(progress!.upto) >= Number.MAX_SAFE_INTEGER;
  });
}

/** Waits until the global search's substring index holds every item (after something made the search ask for it). */
export async function untilSearchIndexFilled(page: Page, timeoutMs = 900_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await searchIndexFilled(page))) {
    if (Date.now() > deadline) throw new Error('the search index was not filled');
    await new Promise((wait) => setTimeout(wait, 50));
  }
}
