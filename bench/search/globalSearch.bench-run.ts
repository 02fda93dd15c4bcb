// How fast the global search answers typing in the real program, with 1,000
// and then 10,000 Korean and English memos: the time from the end of the
// 300 ms typing pause to the drawn result list. Beside it, the floor: one raw
// SQLite LIKE scan over the same table for the same text, through the
// program's SQL facility and straight on the database file. Prints its
// figures; asserts nothing about them. NILK_BENCH_PROGRAM names another build
// of the program to measure (a "before").
import BetterSqlite3 from 'better-sqlite3';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { test } from 'vitest';
import { invokeInPage, launchApp } from '../../tests/e2e/harness';

const DEBOUNCE_MS = 300;
const ROUNDS = 8;
const FOLDERS = 20;
const QUERIES = ['회의록', '예산 검토', 'budget', 'design review', '프로젝트', '출장 보고서', 'customer', '계약서', '100%', '없는단어'];

const KOREAN = ('회의 회의록 예산 검토 보고서 일정 프로젝트 고객 디자인 출장 계약 마케팅 개발 테스트 배포 문서 정리 팀장 ' +
  '주간 월간 분기 목표 성과 피드백 요청 확인 완료 진행 예정 자료 발표 준비 교육 채용 면접 구매 견적 결제 ' +
  '서버 데이터 분석 화면 설계 기획 운영 지원 이슈 해결 공유 메일 전화 미팅 점심 저녁 주말 여행 운동 독서').split(' ');
const ENGLISH = ('meeting budget review report schedule project customer design travel contract marketing ' +
  'development test release document summary manager weekly monthly quarter goal feedback request ' +
  'confirm done progress plan material presentation training hiring interview purchase quote payment ' +
  'server data analysis screen architecture operations support issue resolve share email call lunch').split(' ');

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

const percentile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const summary = (times: number[]) => {
  const sorted = [...times].sort((a, b) => a - b);
  return { p50: percentile(sorted, 0.5), p95: percentile(sorted, 0.95) };
};

async function sql(page: Page, query: string, values: unknown[] = []) {
  const command = query.startsWith('SELECT') ? 'plugin:sql|select' : 'plugin:sql|execute';
  const answer = await invokeInPage(page, command, { db: 'sqlite:corvik-note.db', query, values });
  if (!answer.ok) throw new Error(String(answer.error));
  return answer.value as { id: number }[];
}

/**
 * Types the whole query as one keystroke and waits for the drawn list; ms
 * after the typing pause ended. The list is seen the moment it enters the
 * document (a mutation observer), and drawn once the frame that holds it has
 * been rendered: the task that the next animation frame posts runs right
 * after that frame's style, layout and paint.
 */
function searchOnce(page: Page, query: string): Promise<number> {
  return page.evaluate(async (text, pause) => {
    const input = document.querySelector<HTMLInputElement>('.task-global-search input')!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    const typeText = (value: string) => {
      setValue.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const afterNextFrame = () =>
      new Promise<void>((resolve) =>
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(null);
        }),
      );
    const resultList = () => document.querySelector('.task-search-panel .global-search-results');
    typeText('');
    await afterNextFrame();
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
      }, 10_000);
      observer.observe(document.body, { childList: true, subtree: true });
    });
    await afterNextFrame();
    return performance.now() - start - pause;
  }, query, DEBOUNCE_MS);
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

const LIKE_SCAN = "SELECT id FROM project_items WHERE title LIKE ? ESCAPE '\\' OR content LIKE ? ESCAPE '\\'";
const likePattern = (text: string) => `%${text.replace(/[\\%_]/g, (c) => '\\' + c)}%`;

/**
 * Waits for the first vault export that the reload starts in the background
 * (it shares the database with the searches): until it has written every
 * memo and ten round trips of the SQL facility in a row answer at once.
 */
async function untilSettled(page: Page, items: number) {
  const deadline = Date.now() + 300_000;
  for (let quiet = 0; quiet < 10; ) {
    if (Date.now() > deadline) throw new Error('the vault chain did not settle');
    await new Promise((wait) => setTimeout(wait, 100));
    const [{ n }] = (await sql(page, 'SELECT count(*) AS n FROM vault_index')) as unknown as { n: number }[];
    quiet = n >= items && (await facilityOnce(page, 'SELECT 1', [])) < 10 ? quiet + 1 : 0;
  }
}

async function measure(page: Page, dbPath: string, items: number) {
  const direct = new BetterSqlite3(dbPath, { readonly: true, fileMustExist: true });
  const like = direct.prepare(LIKE_SCAN);
  const program: number[] = [];
  const facility: number[] = [];
  const noop: number[] = [];
  const raw: number[] = [];
  for (const query of QUERIES) await searchOnce(page, query); // warm-up
  for (let round = 0; round < ROUNDS; round++) {
    for (const query of QUERIES) {
      program.push(await searchOnce(page, query));
      const pattern = likePattern(query);
      facility.push(await facilityOnce(page, LIKE_SCAN, [pattern, pattern]));
      noop.push(await facilityOnce(page, 'SELECT 1', []));
      const start = performance.now();
      like.all(pattern, pattern);
      raw.push(performance.now() - start);
    }
  }
  direct.close();
  const p = summary(program);
  const f = summary(facility);
  const r = summary(raw);
  const n = summary(noop);
  const row = (measure: string, floor: number, value: number) =>
    `| ${measure} | ${floor.toFixed(1)} | ${value.toFixed(1)} | ${(value / floor).toFixed(1)} |`;
  console.log(
    [
      `\n${items} items, ${QUERIES.length} queries x ${ROUNDS} rounds (ms)`,
      '| measure | floor | program | ratio |',
      '|---|---|---|---|',
      row('keyword search p50, debounce end to drawn list; floor: one raw LIKE scan (SQLite, same file)', r.p50, p.p50),
      row('keyword search p95, debounce end to drawn list; floor: one raw LIKE scan (SQLite, same file)', r.p95, p.p95),
      row('keyword search p95; floor: one LIKE scan through the program SQL facility', f.p95, p.p95),
      row('one LIKE scan through the facility p95; floor: SELECT 1 through the facility', n.p95, f.p95),
    ].join('\n'),
  );
}

test('global search keyword answers with 1,000 and 10,000 memos', async () => {
  const app = await launchApp({ program: process.env.NILK_BENCH_PROGRAM });
  try {
    const page = app.page;
    await page.setViewport({ width: 1400, height: 900 });
    await page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
    for (let f = 0; f < FOLDERS; f++) {
      await sql(page, 'INSERT INTO projects (name, sort_order) VALUES (?, ?)', [f % 2 ? `업무 ${f}` : `Notes ${f}`, f]);
    }
    const folderIds = (await sql(page, 'SELECT id FROM projects ORDER BY id')).map((row) => row.id);
    const insert = async (list: ReturnType<typeof memos>) => {
      for (let at = 0; at < list.length; at += 200) {
        const batch = list.slice(at, at + 200);
        await sql(
          page,
          `INSERT INTO project_items (project_id, kind, title, content, updated_at) VALUES ${batch.map(() => '(?, ?, ?, ?, ?)').join(', ')}`,
          batch.flatMap((item) => [folderIds[item.folder], item.kind, item.title, item.content, item.updated_at]),
        );
      }
    };
    const dbPath = join(app.dataDir, 'corvik-note.db');

    await insert(memos(1, 1000));
    await page.reload();
    await page.waitForSelector('.task-global-search input', { timeout: 30_000 });
    await untilSettled(page, 1000);
    await measure(page, dbPath, 1000);

    await insert(memos(1001, 9000));
    await measure(page, dbPath, 10_000);
  } finally {
    await app.stop({ removeHome: true });
  }
});
