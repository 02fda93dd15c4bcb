// The first semantic index of memos that exist already, in the real program:
// 10,000 Korean and English memos, no vectors stored yet, and an Enter in the
// global search, whose similar search embeds every memo before it answers.
// The embeddings fake answers every request after 100 ms, as a service across
// a network does. Beside it, the floor: the same chunk texts, ten to a
// request, sent by a plain client with three requests in flight to the same
// fake. Meanwhile the window's frames and the data API's keyword search are
// timed, against the same search when nothing else runs. Prints its figures;
// asserts nothing about them. NILK_BENCH_PROGRAM names another build of the
// program (a "before"); NILK_BENCH_SIZES="1000" picks the sizes.
import BetterSqlite3 from 'better-sqlite3';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, test } from 'vitest';
import { rmSync } from 'node:fs';
import { startEmbeddingsServer } from '../../tests/fakes/embeddingsServer';
import type { RunningApp } from '../../tests/e2e/harness';
import { loadPageModule } from '../../tests/e2e/pageModule';
import { benchTable, percentile, recordFrameGaps } from '../benchReport';
import { DATABASE, untilSearchIndexFilled } from '../memoHome';
import { KEY, memoHomeWithKey, recordFrames, similarDrawn, startWithFake } from './searchSession';

const SIZES = (process.env.NILK_BENCH_SIZES ?? '10000').split(',').map(Number);
const LATENCY_MS = 100;
const FLOOR_IN_FLIGHT = 3;
const BATCH = 10;
const QUERY = '분기 일정 검토';
const KEYWORD_QUERIES = ['회의', 'planning', '예산 검토', 'library card'];
const WAIT_MS = 3_600_000;

const table = benchTable();
afterAll(() => table.print());

/** One keyword search of the data API, as the global search asks for it, timed in the page. */
function keywordSearch(page: Page, query: string): Promise<number> {
  return page.evaluate(async (text) => {
    const start = performance.now();
    await window.nilkEmbeddingsBench.searchProjectItems({ query: text, split_extra: true });
    return performance.now() - start;
  }, query);
}

/** The chunk texts sent with `concurrency` requests of ten in flight by a plain client; ms until every answer is read. */
async function plainClient(origin: string, texts: string[], concurrency: number): Promise<number> {
  const batches = Array.from({ length: Math.ceil(texts.length / BATCH) }, (_, at) => texts.slice(at * BATCH, (at + 1) * BATCH));
  let next = 0;
  const start = performance.now();
  await Promise.all(
    Array.from({ length: concurrency }, async () => {
      while (next < batches.length) {
        const input = batches[next++]!;
        const response = await fetch(`${origin}/v1/embeddings`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${KEY}` },
          body: JSON.stringify({ model: 'text-embedding-3-large', input, dimensions: 3072 }),
        });
        const answer = (await response.json()) as { data: unknown[] };
        if (answer.data.length !== input.length) throw new Error('the fake answered a short batch');
      }
    }),
  );
  return performance.now() - start;
}

for (const size of SIZES) {
  test(`the first semantic index of ${size.toLocaleString('en')} memos`, async () => {
    const program = process.env.NILK_BENCH_PROGRAM;
    const home = await memoHomeWithKey(size, program);
    const fake = await startEmbeddingsServer({ key: KEY, latencyMs: LATENCY_MS, maxRecorded: Infinity });
    let app: RunningApp | undefined;
    try {
      app = await startWithFake(home, program, fake);
      const page = app.page;
      const reader = new BetterSqlite3(join(app.dataDir, DATABASE), { readonly: true });
      const indexed = () => (reader.prepare('SELECT count(*) AS n FROM item_rag_index').get() as { n: number }).n;
      await loadPageModule(page, 'bench/embeddings/benchEntry.ts', 'nilkEmbeddingsBench');
      // The first search of a session has the search's indexes made: the idle searches come once they are.
      await keywordSearch(page, KEYWORD_QUERIES[0]!);
      await untilSearchIndexFilled(page);
      const idle: number[] = [];
      for (let round = 0; round < 3; round++) for (const query of KEYWORD_QUERIES) idle.push(await keywordSearch(page, query));

      const stopFrames = await recordFrameGaps(page);
      await page.type('.task-global-search input', QUERY);
      const start = performance.now();
      await page.keyboard.press('Enter');
      const answered = similarDrawn(page, WAIT_MS, 50);
      let answeredAt: number | undefined;
      void answered.then(() => (answeredAt = performance.now()));
      // The keyword search while the index is built, one every half second.
      const busy: number[] = [];
      let indexedAt: number | undefined;
      for (let round = 0; answeredAt === undefined; round++) {
        if (performance.now() - start > WAIT_MS) throw new Error('the similar search did not answer');
        if (indexedAt === undefined && indexed() >= size) indexedAt = performance.now();
        if (indexedAt === undefined) busy.push(await keywordSearch(page, KEYWORD_QUERIES[round % KEYWORD_QUERIES.length]!));
        await new Promise((wait) => setTimeout(wait, indexedAt === undefined ? 500 : 20));
      }
      indexedAt ??= answeredAt;
      await answered;
      const gaps = await stopFrames();
      reader.close();

      // The floor: the chunk texts the program had embedded, ten to a request, three requests at once.
      const texts = fake.requests.filter((request) => !(request.input.length === 1 && request.input[0] === QUERY)).flatMap((r) => r.input);
      const requests = fake.requests.length;
      const floorMs = await plainClient(fake.origin, texts, FLOOR_IN_FLIGHT);

      const indexMs = indexedAt - start;
      const answerMs = answeredAt! - start;
      table.record(`first index of ${size} memos (${texts.length} chunks, ${requests} requests), Enter to every index row stored`, floorMs, indexMs);
      table.record(`first similar search of ${size} memos, Enter to the drawn answer`, floorMs, answerMs);
      table.record(`keyword search p95 while indexing (${busy.length} searches); floor: the same searches idle`, percentile(idle, 0.95), percentile(busy, 0.95));
      recordFrames(table, 'frames while indexing', gaps);
    } finally {
      await app?.stop();
      await fake.close();
      rmSync(home, { recursive: true, force: true });
    }
  });
}
