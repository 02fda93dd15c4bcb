// Semantic search over a full index, in the real program: memos whose
// vectors are all stored already (as the program stores them after embedding
// every memo through the embeddings fake), and Enter in the global search,
// whose similar search embeds only the query. The first search after a start
// and twenty more, from Enter until the similar items are drawn, and the
// data API's semantic search by itself (also the first after another start),
// timed in the page; the window's frames meanwhile, against those of the
// idle page; the longest wait of a one-row SELECT and a one-row UPDATE (as
// an autosave writes) during the first search, against the same at rest;
// the memory the program keeps. The floor: the same search done the plainest way in Node, in one
// process: the query's vector asked of the same fake, every stored vector
// read from the same database, parsed and compared, the best items kept.
// Prints its figures; asserts nothing about them. NILK_BENCH_PROGRAM names
// another build of the program (a "before"); NILK_BENCH_SIZES picks the
// sizes (default 1000,10000).
import BetterSqlite3 from 'better-sqlite3';
import { readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, test } from 'vitest';
import { SEMANTIC_MIN_SCORE } from '../../page/ai/embeddings';
import { programPath, type RunningApp } from '../../tests/e2e/harness';
import { loadPageModule } from '../../tests/e2e/pageModule';
import { startEmbeddingsServer } from '../../tests/fakes/embeddingsServer';
import { nearestItems } from '../../tests/support/semanticIndex';
import { benchTable, percentile, recordFrameGaps, recordLongestCalls, type NativeCall } from '../benchReport';
import { DATABASE, untilSearchIndexFilled } from '../memoHome';
import { KEY, memoHomeWithKey, recordFrames, similarDrawn, startWithFake } from './searchSession';
import { fillStoredIndex } from './storedIndex';

const SIZES = (process.env.NILK_BENCH_SIZES ?? '1000,10000').split(',').map(Number);
// The desktop's similar search asks for twice the three items it shows.
const WANTED = 6;
const QUERIES = [
  '분기 일정 검토',
  'release slips by a week',
  '여행 준비물 점검',
  'reading list exercises',
  '좋은 습관 꾸준히',
  'library card dentist',
  '공항 버스 간격',
  'migration guide examples',
];
const LATER_SEARCHES = 20;
const IDLE_FRAMES_MS = 3000;
const CALLS_AT_REST_MS = 2000;
const WAIT_MS = 600_000;

const table = benchTable();
afterAll(() => table.print());

async function typeQuery(page: Page, text: string): Promise<void> {
  const box = '.task-global-search input';
  await page.click(box, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  await page.type(box, text);
  // The keyword answer of the typed text, before Enter.
  await page.waitForFunction(
    () =>
      [...document.querySelectorAll('.task-search-panel .global-search-heading, .task-search-panel .global-search-note')].some(
        (el) => el.textContent?.startsWith('키워드'),
      ),
    { timeout: WAIT_MS, polling: 20 },
  );
}

/** Enter in the box until the similar items are drawn, the query typed already; ms. */
async function enterSearch(page: Page): Promise<number> {
  const start = performance.now();
  await page.keyboard.press('Enter');
  await similarDrawn(page, WAIT_MS, 'raf');
  return performance.now() - start;
}

/** The query typed, then Enter until the similar items are drawn; ms. */
async function similarSearch(page: Page, query: string): Promise<number> {
  await typeQuery(page, query);
  return enterSearch(page);
}

/** A one-row SELECT and a one-row UPDATE of the first memo (its save time, as an autosave writes it). */
async function quickCalls(page: Page): Promise<NativeCall[]> {
  const db = `sqlite:${DATABASE}`;
  const [first] = await page.evaluate(
    (db) => window.__NILK__!.invoke('plugin:sql|select', { db, query: 'SELECT min(id) AS id FROM project_items', values: [] }),
    db,
  ) as { id: number }[];
  return [
    { command: 'plugin:sql|select', args: { db, query: 'SELECT id, title FROM project_items WHERE id = ?', values: [first!.id] } },
    { command: 'plugin:sql|execute', args: { db, query: 'UPDATE project_items SET updated_at = updated_at WHERE id = ?', values: [first!.id] } },
  ];
}

/** The data API's semantic search in the page: ms and the ids it found. */
function pageSemanticSearch(page: Page, query: string): Promise<{ ms: number; ids: number[] }> {
  return page.evaluate(
    async (text, wanted) => {
      const start = performance.now();
      const rows = await window.nilkEmbeddingsBench.semanticSearch(text, wanted);
      return { ms: performance.now() - start, ids: rows.map((row) => row.id) };
    },
    query,
    WANTED,
  );
}

/** The anonymous memory of the program's own process (not its web engine's), in MB. */
function programAnonMb(home: string, program = programPath): number {
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== resolve(program) || !readFileSync(`/proc/${pid}/environ`, 'latin1').includes(`HOME=${home}\0`)) continue;
      return Number(/^RssAnon:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'latin1'))![1]) / 1024;
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  throw new Error('the program is not running');
}

/** The floor: the query's vector from the fake, then every stored vector read and compared in this process; ms and the ids. */
async function plainSearch(origin: string, dbPath: string, query: string): Promise<{ ms: number; ids: number[] }> {
  const db = new BetterSqlite3(dbPath, { readonly: true });
  try {
    const start = performance.now();
    const response = await fetch(`${origin}/v1/embeddings`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${KEY}` },
      body: JSON.stringify({ model: 'text-embedding-3-large', input: [query], dimensions: 3072 }),
    });
    const [{ embedding }] = ((await response.json()) as { data: { embedding: number[] }[] }).data;
    const found = nearestItems(db, embedding, WANTED, SEMANTIC_MIN_SCORE);
    return { ms: performance.now() - start, ids: found.map((item) => item.item_id) };
  } finally {
    db.close();
  }
}

for (const size of SIZES) {
  test(`semantic search over the full index of ${size.toLocaleString('en')} memos`, async () => {
    const program = process.env.NILK_BENCH_PROGRAM;
    let chunks = 0;
    const home = await memoHomeWithKey(size, program, (dbPath) => (chunks = fillStoredIndex(dbPath)));
    const fake = await startEmbeddingsServer({ key: KEY });
    let app: RunningApp | undefined;
    try {
      app = await startWithFake(home, program, fake);
      const page = app.page;
      // The keyword search's own indexes are made at its first use: made before the semantic searches are timed.
      await typeQuery(page, '회의');
      await untilSearchIndexFilled(page);

      // The frames of the idle page, for as long as the machine's load lets them be.
      const stopIdle = await recordFrameGaps(page);
      await new Promise((wait) => setTimeout(wait, IDLE_FRAMES_MS));
      const idleGaps = await stopIdle();

      // The quick calls at rest, then during the first search (from Enter, its query typed).
      const calls = await quickCalls(page);
      const stopAtRest = await recordLongestCalls(page, calls);
      await new Promise((wait) => setTimeout(wait, CALLS_AT_REST_MS));
      const [selectAtRest, updateAtRest] = await stopAtRest();

      const memoryBefore = programAnonMb(home, program);
      await typeQuery(page, QUERIES[0]!);
      let stopFrames = await recordFrameGaps(page);
      const stopCalls = await recordLongestCalls(page, calls);
      const first = await enterSearch(page);
      const [selectDuring, updateDuring] = await stopCalls();
      const firstGaps = await stopFrames();
      stopFrames = await recordFrameGaps(page);
      const later: number[] = [];
      for (let round = 1; round <= LATER_SEARCHES; round++) later.push(await similarSearch(page, QUERIES[round % QUERIES.length]!));
      const laterGaps = await stopFrames();
      const memoryAfter = programAnonMb(home, program);

      await loadPageModule(page, 'bench/embeddings/benchEntry.ts', 'nilkEmbeddingsBench');
      const dbPath = join(app.dataDir, DATABASE);
      const direct: number[] = [];
      const floors: number[] = [];
      for (const query of QUERIES) {
        const inPage = await pageSemanticSearch(page, query);
        const plain = await plainSearch(fake.origin, dbPath, query);
        if (inPage.ids.join() !== plain.ids.join()) {
          throw new Error(`"${query}": the program found ${inPage.ids.join()}, the plain search ${plain.ids.join()}`);
        }
        direct.push(inPage.ms);
        floors.push(plain.ms);
      }
      const floor = percentile(floors, 0.5);

      // Another start: the data API's first semantic search, without the rest of an Enter.
      await app.stop();
      app = await startWithFake(home, program, fake);
      await loadPageModule(app.page, 'bench/embeddings/benchEntry.ts', 'nilkEmbeddingsBench');
      const firstDirect = await pageSemanticSearch(app.page, QUERIES[0]!);

      const of = `${size} memos (${chunks} vectors)`;
      table.record(`first similar search after a start, Enter to the drawn items; ${of}`, floor, first);
      table.record(`the data API's first semantic search after a start, in the page; ${of}`, floor, firstDirect.ms);
      table.record(`later similar searches (${later.length}), Enter to the drawn items, p95; ${of}`, floor, percentile(later, 0.95));
      table.record(`the data API's semantic search (${direct.length}) in the page, p95; ${of}`, floor, percentile(direct, 0.95));
      table.record(`longest wait of a one-row SELECT during the first search, Enter to the drawn items; floor: the same at rest for ${CALLS_AT_REST_MS / 1000} s; ${of}`, selectAtRest!, selectDuring!);
      table.record(`longest wait of a one-row UPDATE during the first search, Enter to the drawn items; floor: the same at rest for ${CALLS_AT_REST_MS / 1000} s; ${of}`, updateAtRest!, updateDuring!);
      recordFrames(table, `frames during the first search (the session's first Enter); ${of}`, firstGaps, idleGaps);
      recordFrames(table, `frames during the later searches; ${of}`, laterGaps, idleGaps);
      table.recordCells(
        `memory the searches left in the program's own process (anonymous, after the searches less before); floor: the vectors as floats; ${of}`,
        `${((chunks * 3072 * 4) / 2 ** 20).toFixed(0)} MB`,
        `${(memoryAfter - memoryBefore).toFixed(0)} MB`,
      );
    } finally {
      await app?.stop();
      await fake.close();
      rmSync(home, { recursive: true, force: true });
    }
  });
}
