// How fast the global search answers typing in the real program, with 1,000
// and 10,000 Korean and English memos (NILK_BENCH_SIZES, e.g. "1000,10000,50000",
// picks the sizes): the time from the end of the 300 ms typing pause to the
// drawn result list. Beside it, the floor: one query for the same text over
// the same indexes the program's search has (the items newest first, each
// candidate of a trigram index of their titles and texts checked with LIKE),
// through the program's SQL facility and straight on a copy of the database
// file.
// At each size, in a new session: the first search, which meets the
// search's indexes still being made; a folder opened while they are, against
// one raw SELECT of its rows, and the longest wait of a quick database call
// made over and over while they are made and filled, against the same calls
// at rest; and a folder opened when nothing else runs. And a search that
// finds nothing (the data API's keyword search, and the typing pause's end to
// the drawn panel), against one LIKE scan of the items for the same text
// through the program's SQL facility. Prints its figures;
// asserts nothing about them. NILK_BENCH_PROGRAM names another build of the
// program (a "before").
import BetterSqlite3 from 'better-sqlite3';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, test } from 'vitest';
import { launchApp, type RunningApp } from '../../tests/e2e/harness';
import { loadPageModule } from '../../tests/e2e/pageModule';
import { benchTable, percentile, recordLongestCall } from '../benchReport';
import { installFrameProbe } from '../frameProbe';
import { DATABASE, memoHome, untilSearchIndexFilled, untilSettled } from '../memoHome';

const SIZES = (process.env.NILK_BENCH_SIZES ?? '1000,10000').split(',').map(Number);
const program = process.env.NILK_BENCH_PROGRAM;
const DEBOUNCE_MS = 300;
const FOLDER_AFTER_FOCUS_MS = 500;
const ROUNDS = 8;
const FOLDERS = 20;
// Texts that no memo holds: Latin and Hangul, Hangul alone, Latin alone.
const NO_HITS = ['zzzz없음', '없는단어임', 'qxzvjw'];
const QUERIES = ['회의록', '예산 검토', 'budget', 'design review', '프로젝트', '출장 보고서', 'customer', '계약서', '100%', '없는단어'];

const KOREAN = ('회의 회의록 예산 검토 보고서 일정 프로젝트 고객 디자인 출장 계약 마케팅 개발 테스트 배포 문서 정리 팀장 ' +
  '주간 월간 분기 목표 성과 피드백 요청 확인 완료 진행 예정 자료 발표 준비 교육 채용 면접 구매 견적 결제 ' +
  '서버 데이터 분석 화면 설계 기획 운영 지원 이슈 해결 공유 메일 전화 미팅 점심 저녁 주말 여행 운동 독서').split(' ');
const ENGLISH = ('meeting budget review report schedule project customer design travel contract marketing ' +
  'development test release document summary manager weekly monthly quarter goal feedback request ' +
  'confirm done progress plan material presentation training hiring interview purchase quote payment ' +
  'server data analysis screen architecture operations support issue resolve share email call lunch').split(' ');

declare global {
  interface Window {
    nilkSearchBench: typeof import('./benchEntry');
  }
}

/** A small deterministic generator, so every run searches the same memos. */
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function memos(from: number, count: number) {
  const next = random(from + 7);
  const pick = (words: string[]) => words[Math.floor(next() * words.length)];
  return Array.from({ length: count }, (_, i) => {
    const id = from + i;
    const korean = next() < 0.6;
    const words = korean ? KOREAN : ENGLISH;
    const title = Array.from({ length: 2 + Math.floor(next() * 3) }, () => pick(words)).join(' ');
    const lines: string[] = [];
    const length = 200 + Math.floor(next() * 1300);
    while (lines.join('\n').length < length) {
      const line = Array.from({ length: 4 + Math.floor(next() * 8) }, () => pick(next() < 0.85 ? words : KOREAN.concat(ENGLISH))).join(' ');
      lines.push(next() < 0.3 ? `- ${line}` : `${line}.`);
    }
    const day = 1 + (id % 28);
    return {
      id,
      folder: id % FOLDERS,
      kind: id % 4 === 0 ? 'todo' : 'memo',
      title,
      content: lines.join('\n'),
      updated_at: `2024-${String(1 + (id % 12)).padStart(2, '0')}-${String(day).padStart(2, '0')}T10:${String(id % 60).padStart(2, '0')}:00.000000`,
    };
  });
}

/** Memo `i` of a database of `size` memos, for `fillMemoDatabase`. */
function memoOf(size: number) {
  const list = memos(1, size);
  return (i: number) => list[i]! as { title: string; content: string; kind: 'memo' | 'todo'; updated_at: string };
}

const summary = (times: number[]) => ({ p50: percentile(times, 0.5), p95: percentile(times, 0.95) });

/**
 * Types the whole query as one keystroke and waits for the drawn list; ms
 * after the typing pause ended. The list is seen the moment it enters the
 * document (a mutation observer), and drawn once the frame that holds it has
 * been (the frame probe).
 */
function searchOnce(page: Page, query: string, timeoutMs = 10_000): Promise<number> {
  return page.evaluate(async (text, pause, waitMs) => {
    const input = document.querySelector<HTMLInputElement>('.task-global-search input')!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    const typeText = (value: string) => {
      setValue.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const resultList = () => document.querySelector('.task-search-panel .global-search-results');
    typeText('');
    await window.nilkFrameDrawn();
    if (document.querySelector('.task-search-panel')) throw new Error('the panel stayed open');
    const start = performance.now();
    typeText(text);
    await new Promise<void>((resolve, reject) => {
      const observer = new MutationObserver(() => {
        if (!resultList()) return;
        observer.disconnect();
        clearTimeout(timeout);
        resolve();
      });
      const timeout = setTimeout(() => {
        observer.disconnect();
        reject(new Error(`no result list for ${text}`));
      }, waitMs);
      observer.observe(document.body, { childList: true, subtree: true });
    });
    await window.nilkFrameDrawn();
    return performance.now() - start - pause;
  }, query, DEBOUNCE_MS, timeoutMs);
}

/** One statement through the program's SQL facility, timed in the page. */
function facilityOnce(page: Page, query: string, values: unknown[]): Promise<number> {
  return page.evaluate(
    async (statement, bound) => {
      const start = performance.now();
      await window.__NILK__!.invoke('plugin:sql|select', { db: 'sqlite:corvik-note.db', query: statement, values: bound });
      return performance.now() - start;
    },
    query,
    values as never,
  );
}

const likePattern = (text: string) => `%${text.replace(/[\\%_]/g, (c) => '\\' + c)}%`;

// The floor's indexes: what the program keeps in its connection's temp schema
// (page/ai/substringIndex.ts), made here on a copy of the database: a
// trigram index of the items' texts, and their updated_at in an index.
const FLOOR_INDEXES = { text: 'floor_text_index', recency: 'floor_recency' };
const PROGRAM_INDEXES = { text: 'temp.item_text_index', recency: 'temp.item_recency' };
/**
 * One query over both indexes: the items newest first, each of the text's
 * candidates checked with LIKE, until 30 are found.
 */
const indexedQuery = ({ text, recency }: typeof FLOOR_INDEXES) => {
  const name = (table: string) => table.split('.').at(-1)!;
  return `SELECT i.id FROM ${recency} r INDEXED BY ${name(recency)}_order CROSS JOIN project_items i ON i.id = r.id
   WHERE r.id IN (SELECT rowid FROM ${text} WHERE ${name(text)} MATCH ?) AND (i.title LIKE ? ESCAPE '\\' OR i.content LIKE ? ESCAPE '\\')
   ORDER BY r.updated_at DESC, r.id DESC LIMIT 30`;
};
/** The values of `indexedQuery` for a text (of three characters or more: one phrase of trigrams). */
const indexedValues = (text: string) => [`"${text.toLowerCase().replace(/"/g, '""')}"`, likePattern(text), likePattern(text)];

/** A copy of the database beside it with the floor's indexes filled; the caller closes it. */
function indexedCopy(dbPath: string): BetterSqlite3.Database {
  const copy = `${dbPath}.floor`;
  rmSync(copy, { force: true });
  const source = new BetterSqlite3(dbPath, { readonly: true, fileMustExist: true });
  source.prepare('VACUUM INTO ?').run(copy);
  source.close();
  const db = new BetterSqlite3(copy);
  const { text, recency } = FLOOR_INDEXES;
  db.exec(`CREATE VIRTUAL TABLE ${text} USING fts5(title, content, tokenize = 'trigram', content = '');
    INSERT INTO ${text} (rowid, title, content) SELECT id, title || '  ', content || '  ' FROM project_items;
    CREATE TABLE ${recency} (id INTEGER PRIMARY KEY, updated_at TEXT);
    CREATE INDEX ${recency}_order ON ${recency} (updated_at);
    INSERT INTO ${recency} (id, updated_at) SELECT id, updated_at FROM project_items;`);
  return db;
}

const table = benchTable();
const row = table.record;
afterAll(() => table.print());

async function measure(page: Page, dbPath: string, items: number) {
  const direct = indexedCopy(dbPath);
  const indexed = direct.prepare(indexedQuery(FLOOR_INDEXES));
  const program: number[] = [];
  const facility: number[] = [];
  const noop: number[] = [];
  const raw: number[] = [];
  for (const query of QUERIES) await searchOnce(page, query); // warm-up
  for (let round = 0; round < ROUNDS; round++) {
    for (const query of QUERIES) {
      program.push(await searchOnce(page, query));
      facility.push(await facilityOnce(page, indexedQuery(PROGRAM_INDEXES), indexedValues(query)));
      noop.push(await facilityOnce(page, 'SELECT 1', []));
      const start = performance.now();
      indexed.all(...indexedValues(query));
      raw.push(performance.now() - start);
    }
  }
  direct.close();
  rmSync(`${dbPath}.floor`, { force: true });
  const p = summary(program);
  const f = summary(facility);
  const r = summary(raw);
  const n = summary(noop);
  const at = `${items} memos, ${QUERIES.length} queries x ${ROUNDS} rounds`;
  row(`keyword search p50, debounce end to drawn list; floor: one raw query over the same indexes (SQLite, a copy of the file); ${at}`, r.p50, p.p50);
  row(`keyword search p95, debounce end to drawn list; floor: one raw query over the same indexes (SQLite, a copy of the file); ${at}`, r.p95, p.p95);
  row(`keyword search p95; floor: one query over the program's own indexes through its SQL facility; ${at}`, f.p95, p.p95);
  row(`one query over the indexes through the facility p95; floor: SELECT 1 through the facility; ${at}`, n.p95, f.p95);
}

/** The data API's keyword search in the page, as the search box asks for it; ms, and how many items it found. */
function dataApiSearch(page: Page, query: string): Promise<{ ms: number; found: number }> {
  return page.evaluate(async (text) => {
    const start = performance.now();
    const answer = await window.nilkSearchBench.searchProjectItems({ query: text, mode: 'keyword', split_extra: true });
    return { ms: performance.now() - start, found: answer.items.length + (answer.extra_items?.length ?? 0) };
  }, query);
}

/** The floor of a search that finds nothing: a plain LIKE scan of every item, newest first. */
const LIKE_SCAN = `SELECT id FROM project_items WHERE title LIKE ? ESCAPE '\\' OR content LIKE ? ESCAPE '\\'
  ORDER BY updated_at DESC, id DESC LIMIT 30`;

async function measureNoHits(page: Page, items: number) {
  await loadPageModule(page, 'bench/search/benchEntry.ts', 'nilkSearchBench');
  const api: number[] = [];
  const drawn: number[] = [];
  const scan: number[] = [];
  for (const query of NO_HITS) {
    const { found } = await dataApiSearch(page, query); // warm-up, and the proof that it finds nothing
    if (found !== 0) throw new Error(`${query} found ${found} items`);
    await searchOnce(page, query);
  }
  for (let round = 0; round < ROUNDS; round++) {
    for (const query of NO_HITS) {
      api.push((await dataApiSearch(page, query)).ms);
      drawn.push(await searchOnce(page, query));
      scan.push(await facilityOnce(page, LIKE_SCAN, [likePattern(query), likePattern(query)]));
    }
  }
  const a = summary(api);
  const d = summary(drawn);
  const s = summary(scan);
  const at = `${items} memos, ${NO_HITS.length} texts x ${ROUNDS} rounds`;
  row(`search that finds nothing p50, the data API's keyword search; floor: one LIKE scan of the items through the facility; ${at}`, s.p50, a.p50);
  row(`search that finds nothing p95, the data API's keyword search; floor: one LIKE scan of the items through the facility; ${at}`, s.p95, a.p95);
  row(`search that finds nothing p95, debounce end to drawn panel; floor: one LIKE scan of the items through the facility; ${at}`, s.p95, d.p95);
}

/** One raw SELECT of a folder's rows through the bridge, timed in the page. */
function readFolder(page: Page, name: string): Promise<number> {
  return page.evaluate(async (folder) => {
    const start = performance.now();
    const ids = (await window.__NILK__!.invoke('plugin:sql|select', {
      db: 'sqlite:corvik-note.db',
      query: 'SELECT id FROM projects WHERE name = ?',
      values: [folder],
    })) as { id: number }[];
    await window.__NILK__!.invoke('plugin:sql|select', {
      db: 'sqlite:corvik-note.db',
      query: 'SELECT * FROM project_items WHERE project_id = ?',
      values: [ids[0]!.id],
    });
    return performance.now() - start;
  }, name);
}

/** A folder row's click until its board has drawn cards. */
function openFolder(page: Page, name: string): Promise<number> {
  return page.evaluate(async (folder) => {
    const row = [...document.querySelectorAll<HTMLElement>('.task-project-row')].find((r) => r.textContent?.includes(folder));
    const start = performance.now();
    row!.click();
    await new Promise<void>((resolve) => {
      const check = () => (document.querySelector('.board-card') ? resolve() : requestAnimationFrame(check));
      check();
    });
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - start;
  }, name);
}

async function startSession(home: string): Promise<RunningApp> {
  const app = await launchApp({ home, program });
  await installFrameProbe(app.page);
  await app.page.setViewport({ width: 1400, height: 900 });
  await app.page.waitForSelector('.task-project-row', { timeout: 120_000 });
  await untilSettled(app.page, app.dataDir);
  return app;
}

for (const size of SIZES) {
  test(`global search over ${size.toLocaleString('en')} memos`, async () => {
    const home = await memoHome(size, { program, memo: memoOf(size) });
    let app: RunningApp | undefined;
    try {
      // The folder of memo 0, 20, 40 ... (tests/support/memoDatabase.ts names it).
      const folder = '프로젝트 0';
      // A new session: the first search, typed right after the box took the focus.
      app = await startSession(home);
      await app.page.click('.task-global-search input');
      const first = await searchOnce(app.page, QUERIES[0]!, 600_000);
      const focusedAt = performance.now();
      await untilSearchIndexFilled(app.page);
      const fillMs = performance.now() - focusedAt + first + DEBOUNCE_MS;
      const direct = indexedCopy(join(app.dataDir, DATABASE));
      const queryStart = performance.now();
      direct.prepare(indexedQuery(FLOOR_INDEXES)).all(...indexedValues(QUERIES[0]!));
      const queryMs = performance.now() - queryStart;
      direct.close();
      rmSync(join(app.dataDir, `${DATABASE}.floor`), { force: true });
      row(`first search of a session, debounce end to drawn list; floor: one raw query over the same indexes; ${size} memos`, queryMs, first);
      console.log(`${size} memos: the search's indexes were filled about ${fillMs.toFixed(0)} ms after the box took the focus`);
      await app.stop();

      // Another new session: a folder clicked half a second after the search box took the focus,
      // which has the indexes made (the first statements of making them take some of that time).
      app = await startSession(home);
      const quickCall = { db: 'sqlite:corvik-note.db', query: 'SELECT 1', values: [] };
      const stopAtRest = await recordLongestCall(app.page, 'plugin:sql|select', quickCall);
      await new Promise((wait) => setTimeout(wait, 2_000));
      const atRest = await stopAtRest();
      // Not while the folder opens: its own reads and drawing would be counted.
      let stopCalls = await recordLongestCall(app.page, 'plugin:sql|select', quickCall);
      await app.page.click('.task-global-search input');
      await new Promise((wait) => setTimeout(wait, FOLDER_AFTER_FOCUS_MS));
      const beforeFolder = await stopCalls();
      const during = await openFolder(app.page, folder);
      stopCalls = await recordLongestCall(app.page, 'plugin:sql|select', quickCall);
      await untilSearchIndexFilled(app.page);
      const longestWait = Math.max(beforeFolder, await stopCalls());
      row(`longest wait of a quick database call (SELECT 1, again and again) while the search's indexes are made and filled, but for the folder's opening; floor: the same calls at rest for 2 s; ${size} memos`, atRest, longestWait);
      row(`open a folder of ${size / 20} memos clicked ${FOLDER_AFTER_FOCUS_MS} ms after the search box took the focus (making the indexes took ${(fillMs / 1000).toFixed(1)} s); floor: one raw SELECT of its rows; ${size} memos`, await readFolder(app.page, folder), during);
      await app.page.reload();
      await app.page.waitForSelector('.task-project-row');
      await untilSettled(app.page, app.dataDir);
      const floor = await readFolder(app.page, folder);
      row(`open a folder of ${size / 20} memos; floor: one raw SELECT of its rows; ${size} memos`, floor, await openFolder(app.page, folder));

      await measure(app.page, join(app.dataDir, DATABASE), size);
      await measureNoHits(app.page, size);
    } finally {
      await app?.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });
}
