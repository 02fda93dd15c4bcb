// The semantic search in the real program against the embeddings fake: Enter
// in the global search shows the memos nearest the query as the page's own
// computation ranks them, after memos are edited and deleted too; the shell's
// content hashes agree with the page's; and the shell's nearest items over
// vectors written straight into the table are, score for score, what the
// page computed before (tests/support/semanticIndex.ts).
import BetterSqlite3 from 'better-sqlite3';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { EMBEDDING_DIMENSIONS, SEMANTIC_MIN_SCORE } from '../../page/ai/embeddings';
import { fakeEmbedding, startEmbeddingsServer, type EmbeddingsServer } from '../fakes/embeddingsServer';
import { nearestItems } from '../support/semanticIndex';
import { invokeInPage, launchDesktopApp, type RunningApp } from './harness';

const KEY = 'sk-e2e-key';
const DB = 'sqlite:corvik-note.db';
let app: RunningApp;
let fake: EmbeddingsServer;
const page = (): Page => app.page;

async function sql(query: string, values: unknown[] = []): Promise<unknown> {
  const command = query.trimStart().toUpperCase().startsWith('SELECT') ? 'plugin:sql|select' : 'plugin:sql|execute';
  const answer = await invokeInPage(page(), command, { db: DB, query, values });
  if (!answer.ok) throw new Error(String(answer.error));
  return answer.value;
}

async function insert(query: string, values: unknown[]): Promise<number> {
  return ((await sql(query, values)) as { lastInsertId: number }).lastInsertId;
}

/** The program's database as another tool reads it. */
function reader(): BetterSqlite3.Database {
  return new BetterSqlite3(join(app.dataDir, 'corvik-note.db'), { readonly: true });
}

async function enter(text: string): Promise<void> {
  const box = '.task-global-search input';
  await page().click(box, { clickCount: 3 });
  await page().keyboard.press('Backspace');
  await page().type(box, text);
  await page().keyboard.press('Enter');
}

/** The similar items drawn for the last Enter, as "title score", once the search has answered. */
async function similarRows(): Promise<{ keywordNote: boolean; rows: string[] }> {
  await page().waitForFunction(
    () => {
      const heading = [...document.querySelectorAll('.global-search-heading')].find((h) => h.textContent?.startsWith('유사 결과'));
      return heading && !heading.querySelector('.global-search-spinner');
    },
    { timeout: 30_000 },
  );
  return page().evaluate(() => {
    const heading = [...document.querySelectorAll('.global-search-heading')].find((h) => h.textContent?.startsWith('유사 결과'))!;
    return {
      keywordNote: [...document.querySelectorAll('.global-search-note')].some((note) => note.textContent === '키워드 일치 없음'),
      rows: [...heading.parentElement!.querySelectorAll('.global-search-row')].map(
        (row) => `${row.querySelector('.global-search-row-title')?.textContent} ${row.querySelector('.global-search-score')?.textContent}`,
      ),
    };
  });
}

/** What the page's own computation shows for `query`: the best three of six, as "title score". */
function expectedRows(query: string): string[] {
  const db = reader();
  try {
    const near = nearestItems(db, fakeEmbedding(query, EMBEDDING_DIMENSIONS), 6, SEMANTIC_MIN_SCORE).slice(0, 3);
    const title = db.prepare('SELECT title FROM project_items WHERE id = ?').pluck();
    return near.map((item) => `${title.get(item.item_id) as string} ${Math.round(item.score * 100)}%`);
  } finally {
    db.close();
  }
}

describe('semantic search', () => {
  beforeAll(async () => {
    fake = await startEmbeddingsServer({ key: KEY });
    app = await launchDesktopApp({ env: { NILK_TEST_HOSTS: `api.openai.com=${fake.origin}` } });
    // A key stored before keys were protected is read as it is.
    await sql("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('task_openai_api_key', ?)", [KEY]);
  });

  afterAll(async () => {
    await app?.stop({ removeHome: true });
    await fake?.close();
  });

  test('Enter shows the nearest memos, and follows edits and deletions', async () => {
    const folder = await insert("INSERT INTO projects (name) VALUES ('Notes')", []);
    const memo = (title: string, content: string) =>
      insert("INSERT INTO project_items (project_id, kind, title, content) VALUES (?, 'memo', ?, ?)", [folder, title, content]);
    // No word of the query stands in them, nor its letters in its order: no keyword or typo hits, only similar ones.
    const plan = await memo('Plan', 'quarterly budget review');
    await memo('Costs', 'budget review for the quarter');
    await memo('Lines', 'a review of quarter budget lines and the other finance matters of the team this month');
    const trip = await memo('Trip', 'passport charger umbrella');
    // Texts whose bytes the page and the shell must hash alike.
    await memo('Odd 😀', 'e\u0301 \r\n tab\there \u0000 end');
    await sql("UPDATE project_items SET content = CAST(X'41C3' AS TEXT) WHERE id = ?", [await memo('Broken', '')]);

    const query = 'reviews budgeting quarters';
    await enter(query);
    const first = await similarRows();
    expect(first.keywordNote).toBe(true);
    expect(first.rows).toEqual(expectedRows(query));
    expect(first.rows.map((row) => row.split(' ')[0])).toContain('Plan');
    // Every memo was embedded with the page's hash, and the shell's hash is the same.
    const stale = await invokeInPage(page(), 'plugin:sql|semantic_stale', { db: DB });
    expect(stale.ok && stale.value).toEqual({ changed: [], gone: [] });

    await sql('UPDATE project_items SET content = ? WHERE id = ?', ['quarterly budget review notes', trip]);
    await enter(query);
    const edited = await similarRows();
    expect(edited.rows).toEqual(expectedRows(query));
    expect(edited.rows.map((row) => row.split(' ')[0])).toContain('Trip');

    await sql('DELETE FROM project_items WHERE id = ?', [plan]);
    await enter(query);
    const deleted = await similarRows();
    expect(deleted.rows).toEqual(expectedRows(query));
    expect(deleted.rows.map((row) => row.split(' ')[0])).not.toContain('Plan');
    const staleAfter = await invokeInPage(page(), 'plugin:sql|semantic_stale', { db: DB });
    expect(staleAfter.ok && staleAfter.value).toEqual({ changed: [], gone: [] });
  });

  test("the shell's nearest items over vectors written straight into the table are the page's", async () => {
    // Numbers with many digits, like a service's; some vectors shared (equal scores), some short.
    let seed = 7;
    const noisy = (size: number) =>
      Array.from({ length: size }, () => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return (seed % 20001) / 10000 - 1 + (seed % 97) * 1e-9;
      });
    const folder = await insert("INSERT INTO projects (name) VALUES ('Vectors')", []);
    const shared = noisy(8);
    const vectors = [shared, shared, noisy(8), noisy(4), noisy(8), shared, ...Array.from({ length: 30 }, () => noisy(8))];
    for (const vector of vectors) {
      const item = await insert("INSERT INTO project_items (project_id, kind, title) VALUES (?, 'memo', 'v')", [folder]);
      await sql('INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, 0, ?)', [item, JSON.stringify(vector)]);
      if (item % 3 === 0) await sql('INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, 1, ?)', [item, JSON.stringify(noisy(8))]);
    }
    // And rows another connection writes.
    const outside = new BetterSqlite3(join(app.dataDir, 'corvik-note.db'));
    const item = Number(outside.prepare("INSERT INTO project_items (project_id, kind, title) VALUES (?, 'memo', 'w')").run(folder).lastInsertRowid);
    outside.prepare('INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, 0, ?)').run(item, JSON.stringify(shared));
    outside.close();

    const queries = [shared, noisy(8), noisy(8), noisy(3), noisy(12)];
    for (const query of queries) {
      for (const [limit, minScore] of [
        [3, SEMANTIC_MIN_SCORE],
        [100, 0],
        [100, -2],
      ]) {
        const bytes = Buffer.alloc(query.length * 8);
        query.forEach((value, index) => bytes.writeDoubleLE(value, index * 8));
        // Scores as text in the page: -0 (a score the page keeps) would cross back as 0.
        const answer = await page().evaluate(
          async (args) => {
            const found = (await window.__NILK__!.invoke('plugin:sql|semantic_nearest', args)) as { item_id: number; score: number }[];
            return found.map((item) => `${item.item_id}:${Object.is(item.score, -0) ? '-0' : item.score}`);
          },
          { db: DB, vectorBase64: bytes.toString('base64'), limit, minScore },
        );
        const db = reader();
        try {
          const expected = nearestItems(db, query, limit, minScore);
          expect(answer).toEqual(expected.map((item) => `${item.item_id}:${Object.is(item.score, -0) ? '-0' : item.score}`));
        } finally {
          db.close();
        }
      }
    }
  });
});
