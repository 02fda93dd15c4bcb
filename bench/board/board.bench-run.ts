// How the board copes with a folder of 1,000 cards in the real web engine:
// the time from mounting the board to the drawn cards, the frame times while
// scrolling, while one card and then a selection of cards is dragged, and
// each zoom step, switching to the list mode and scrolling its list; then, in
// the real program, opening folders of 100, 1,000 and 5,000 cards from the
// database against a floor that draws the same cards in view from the same
// rows; the program's start to its first paint and to its drawn folder
// list against a bare web view of the same window size, with an empty home and with homes of 1,000 and
// 10,000 memos (NILK_BENCH_SIZES, e.g. "1000,10000,50000", picks them), and
// with 1,000 folders against 8; and
// the memory of the idle program on its empty home against the same bare web
// view. The bare view picks its renderer as the program does (software where
// OpenGL is a software rasterizer), so both draw the same way. Prints its
// figures; asserts nothing about them.
// NILK_BENCH_PROGRAM names another build of the program to measure (a "before").
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, test } from 'vitest';
import { connect, invokeInPage, launchApp, makeHome, programPath, repoRoot, startOnDisplay } from '../../tests/e2e/harness';
import { launchPageHost, type RunningPageHost } from '../../tests/e2e/pagehost';
import BetterSqlite3 from 'better-sqlite3';
import { benchTable, percentile, recordFrameGaps } from '../benchReport';
import { FOLDER_NAME_TIMING } from '../../page/shell/firstScreen';
import { installFrameProbe } from '../frameProbe';
import { memoHome, untilSettled } from '../memoHome';
import { memoText, taggedUid } from '../../tests/support/memoDatabase';
import { FLOOR_FOLDERS, writeReactFloor } from './reactFloor';

const program = process.env.NILK_BENCH_PROGRAM ?? programPath;

const CARDS = 1000;
const SIZES = (process.env.NILK_BENCH_SIZES ?? '1000,10000').split(',').map(Number);

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

let host: RunningPageHost;

beforeAll(async () => {
  host = await launchPageHost();
  await host.page.setViewport({ width: 1400, height: 900 });
});

afterAll(async () => {
  await host?.stop();
});

/** Memos with a few lines of markdown and to-dos with checklists, spread over the canvas. */
function folderOfCards() {
  const items = Array.from({ length: CARDS }, (_, i) => {
    const id = i + 1;
    const todo = i % 3 === 0;
    return {
      id,
      kind: todo ? 'todo' : 'memo',
      title: todo ? '' : `회의록 ${id}`,
      content: todo
        ? `- [x] 자료 정리 ${id}\n- [ ] 보고서 초안\n- [ ] 검토 요청`
        : `## 안건 ${id}\n- **일정** 확인\n- 예산 검토\n\n참고: https://example.com/${id}`,
      pos_x: 20 + (i % 40) * 72,
      pos_y: 20 + Math.floor(i / 40) * 75,
      created_at: `2024-01-01T09:${String(Math.floor(i / 60) % 60).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}.000000`,
    };
  });
  const deps = Array.from({ length: 300 }, (_, i) => ({ id: i + 1, from_item_id: i * 3 + 1, to_item_id: i * 3 + 2 }));
  return { items, deps };
}

/** Records animation-frame times in the page until `stop` is called, which sums up the gaps between frames. */
async function startFrames(page: Page = host.page) {
  const stop = await recordFrameGaps(page);
  return async () => {
    const gaps = await stop();
    const mean = gaps.reduce((sum, g) => sum + g, 0) / gaps.length;
    return {
      frames: gaps.length,
      mean: mean.toFixed(1),
      p50: percentile(gaps, 0.5).toFixed(1),
      p95: percentile(gaps, 0.95).toFixed(1),
      max: Math.max(...gaps).toFixed(1),
      over33ms: gaps.filter((g) => g > 33.4).length,
    };
  };
}

async function dragFrom(x: number, y: number, dx: number, dy: number, steps: number, page: Page = host.page) {
  const mouse = page.mouse;
  await mouse.move(x, y);
  await mouse.down();
  for (let i = 1; i <= steps; i++) await mouse.move(x + (dx * i) / steps, y + (dy * i) / steps);
  await mouse.up();
}

test('a folder of 1,000 cards', async () => {
  const page = host.page;
  const folder = folderOfCards();

  const openMs = await page.evaluate(async (props) => {
    const start = performance.now();
    window.__pagehost!.mount('board', props);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    if (document.querySelectorAll('.board-card').length === 0) throw new Error('no card was drawn');
    return performance.now() - start;
  }, folder);
  const mounted = await page.$$eval('.board-card', (all) => all.length);
  const edges = await page.$$eval('.board-edge-layer[data-dep-id]', (all) => all.length);
  console.log(`open: ${openMs.toFixed(0)} ms until the board is drawn (${mounted} of ${CARDS} cards and ${edges} of 300 edges near the view)`);

  const scrollArea = (await (await page.$('.board-scroll'))!.boundingBox())!;
  await page.mouse.move(scrollArea.x + 600, scrollArea.y + 400);
  let stop = await startFrames();
  for (let i = 0; i < 30; i++) await page.mouse.wheel({ deltaY: 60 });
  for (let i = 0; i < 30; i++) await page.mouse.wheel({ deltaX: 60 });
  console.log('scroll across the board (60 wheel steps):', await stop());
  await page.$eval('.board-scroll', (s) => s.scrollTo(0, 0));

  const card = (await (await page.waitForSelector('.board-card[data-card-id="1"]'))!.boundingBox())!;
  stop = await startFrames();
  await dragFrom(card.x + 40, card.y + 12, 600, 400, 120);
  console.log('drag one card (120 moves):', await stop());

  // At 70 %, select the 60 cards of the three bottom rows' first twenty columns with a marquee
  // from the empty strip below them, then drag them.
  for (let i = 0; i < 3; i++) await page.click('.board-zoom button[title="축소"]');
  await page.$eval('.board-scroll', (s) => s.scrollTo(0, s.scrollHeight));
  const canvas = (await (await page.$('.board-canvas'))!.boundingBox())!;
  const zoom = canvas.width / 3000;
  const at = (x: number, y: number) => ({ x: canvas.x + x * zoom, y: canvas.y + y * zoom });
  const corner = at(1440, 1960);
  const opposite = at(30, 1700);
  await dragFrom(corner.x, corner.y, opposite.x - corner.x, opposite.y - corner.y, 20);
  const selected = await page.$$eval('.board-card.selected', (all) => all.length);
  const grabbed = (await (await page.waitForSelector('.board-card[data-card-id="961"]'))!.boundingBox())!;
  stop = await startFrames();
  await dragFrom(grabbed.x + 30, grabbed.y + 8, 200, -150, 120);
  console.log(`drag ${selected} selected cards at 70 % (120 moves):`, await stop());

  // Each zoom step until the next frame is drawn.
  await page.mouse.move(canvas.x + 700 * zoom, canvas.y + 1500 * zoom);
  await page.keyboard.down('Control');
  const steps: number[] = [];
  for (const deltaY of [...Array(5).fill(-100), ...Array(5).fill(100)]) {
    const start = Date.now();
    await page.mouse.wheel({ deltaY });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    steps.push(Date.now() - start);
  }
  await page.keyboard.up('Control');
  console.log(`zoom, 10 wheel steps: mean ${(steps.reduce((a, b) => a + b, 0) / steps.length).toFixed(0)} ms, max ${Math.max(...steps)} ms per step`);

  // The list mode: from the switch to the drawn list, then scrolling the list. The floor: the same
  // number of plain rows of the same titles put into a list by hand. Both until the frame that
  // shows them is drawn.
  await installFrameProbe(page);
  const listFloorMs = await page.evaluate(async (count) => {
    const start = performance.now();
    const list = document.createElement('div');
    list.style.cssText = 'position:fixed;left:0;top:0;width:231px;height:600px;overflow:auto';
    for (let i = 0; i < count; i++) {
      const row = document.createElement('button');
      row.textContent = `회의록 ${i + 1}`;
      row.style.display = 'block';
      list.append(row);
    }
    document.body.append(list);
    await window.nilkFrameDrawn();
    const ms = performance.now() - start;
    list.remove();
    return ms;
  }, CARDS);
  const listMs = await page.evaluate(async () => {
    const start = performance.now();
    const listed = new Promise<void>((resolve) => {
      const observer = new MutationObserver(() => {
        if (!document.querySelector('.board-file-row')) return;
        observer.disconnect();
        resolve();
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
    (document.querySelector('button[title^="목록 보기"]') as HTMLElement).click();
    await listed;
    await window.nilkFrameDrawn();
    return performance.now() - start;
  });
  const rows = await page.$$eval('.board-file-row', (all) => all.length);
  const listBody = (await (await page.$('.board-file-list-body'))!.boundingBox())!;
  await page.mouse.move(listBody.x + 100, listBody.y + 100);
  stop = await startFrames();
  for (let i = 0; i < 40; i++) await page.mouse.wheel({ deltaY: 120 });
  console.log(`list mode: scroll the list of ${CARDS} cards (${rows} rows drawn at first; 40 wheel steps):`, await stop());
  console.log('measure | floor | program | ratio');
  console.log(`list mode of ${CARDS} cards, switch to drawn list | ${listFloorMs.toFixed(0)} ms (${CARDS} plain rows by hand) | ${listMs.toFixed(0)} ms | ${(listMs / listFloorMs).toFixed(1)}×`);
});

/** Folder sizes of the program's "open a folder": the same cards in the first view, the rest of the folder out of it. */
const FOLDER_SIZES = [100, 1000, 5000];
/** Cards of every folder in its first view. */
const IN_VIEW = 100;

/**
 * The cards of a folder of `count`: memos of a few paragraphs and to-dos with
 * checklists; the first hundred spread over the first view (left of x = 1100,
 * above y = 700), every other one right of x = 1400, out of the view and of
 * the margin the board draws around it.
 */
function folderCards(count: number) {
  return Array.from({ length: count }, (_, i) => {
    const todo = i % 3 === 0;
    const memo = memoText(i);
    return {
      kind: todo ? 'todo' : 'memo',
      title: todo ? '' : memo.title,
      content: todo ? `- [x] 자료 정리 ${i}\n- [ ] 보고서 초안\n- [ ] 검토 요청` : memo.content,
      pos_x: i < IN_VIEW ? 20 + (i % 10) * 82 : 1400 + ((i * 37) % 1340),
      pos_y: i < IN_VIEW ? 20 + Math.floor(i / 10) * 60 : (i * 53) % 1910,
      created_at: `2024-01-01T09:${String(Math.floor(i / 60) % 60).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}.000000`,
    };
  });
}

/** Writes one folder per size, named by its size, with its cards; answers how many cards it wrote. */
function writeCardFolders(dbPath: string): number {
  const db = new BetterSqlite3(dbPath);
  const folder = db.prepare('INSERT INTO projects (uid, name, sort_order) VALUES (?, ?, ?)');
  const card = db.prepare(
    `INSERT INTO project_items (uid, project_id, kind, title, content, pos_x, pos_y, sort_order, created_at, updated_at, content_updated_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  let written = 0;
  db.transaction(() => {
    FOLDER_SIZES.forEach((size, f) => {
      const id = Number(folder.run(taggedUid(f, 0xe0), `카드 ${size}장`, f).lastInsertRowid);
      folderCards(size).forEach((c, i) => {
        card.run(taggedUid(written + i, 0xe1), id, c.kind, c.title, c.content, c.pos_x, c.pos_y, i, c.created_at, c.created_at, c.created_at);
      });
      written += size;
    });
  })();
  db.close();
  return written;
}

/**
 * The floor of opening a folder, run in the program's page over the same
 * bridge and database: the simplest code that draws what the board draws.
 * It reads the placement of every card of the folder with the column that
 * orders their colours, lays them out (their stored positions), keeps those
 * meeting the view, orders the colours, reads the drawn fields of those,
 * and draws each as a plain element with its date, title and the first lines
 * of its text through the same markdown parser and sanitiser, into a box of
 * the board's size; answers the milliseconds until that frame is drawn.
 */
async function openFloor(page: Page, folderId: number, view: { width: number; height: number }): Promise<{ ms: number; drawn: number }> {
  return page.evaluate(
    async (id, size, colours) => {
      const start = performance.now();
      const select = async (query: string, values: unknown[]) => {
        const [answer] = (await window.__NILK__!.invoke('plugin:sql|select', { db: 'sqlite:corvik-note.db', query, values })) as { rows: string }[];
        return JSON.parse(answer!.rows) as unknown[][];
      };
      const placed = await select(
        'SELECT json_group_array(json_array(id, pos_x, pos_y, card_w, card_h, hidden, sort_order, created_at)) AS rows FROM project_items WHERE project_id = ?',
        [id],
      );
      const visible = placed.filter((row) => !row[5]).sort((a, b) => (a[6] as number) - (b[6] as number) || (a[0] as number) - (b[0] as number));
      const colourOf = new Map(
        [...visible].sort((a, b) => String(b[7]).localeCompare(String(a[7])) || (b[0] as number) - (a[0] as number)).map((row, i) => [row[0], colours[i % colours.length]]),
      );
      const rects = visible.map((row, j) => ({
        id: row[0] as number,
        x: (row[1] as number | null) ?? 40 + (j % 3) * 360,
        y: (row[2] as number | null) ?? 40 + Math.floor(j / 3) * 160,
        w: Math.max(260, (row[3] as number | null) ?? 260),
        h: Math.max(90, (row[4] as number | null) ?? 90),
      }));
      const inView = rects.filter((r) => r.x < size.width && r.x + r.w > 0 && r.y < size.height && r.y + r.h > 0);
      const rows = await select(
        `SELECT json_group_array(json_array(id, kind, title, content, created_at)) AS rows FROM project_items WHERE id IN (${inView.map(() => '?').join(', ')})`,
        inView.map((r) => r.id),
      );
      const byId = new Map(rows.map((row) => [row[0], row]));
      const box = document.createElement('div');
      box.style.cssText = `position:fixed;left:0;top:0;width:${size.width}px;height:${size.height}px;overflow:hidden;background:#fff;z-index:1000000;font:13px sans-serif`;
      const { marked, DOMPurify } = window as unknown as {
        marked: { parse(text: string, options: object): string };
        DOMPurify: { sanitize(html: string): string };
      };
      for (const r of inView) {
        const [, kind, title, content, created] = byId.get(r.id)!;
        const card = document.createElement('div');
        card.style.cssText = `position:absolute;left:${r.x}px;top:${r.y}px;width:${r.w}px;height:${r.h}px;overflow:hidden;box-sizing:border-box;border:1px solid ${colourOf.get(r.id)};border-radius:8px;background:#fffdf5;padding:6px 10px`;
        const head = document.createElement('div');
        head.textContent = String(created).slice(0, 10);
        card.append(head);
        if (kind === 'memo') {
          const name = document.createElement('div');
          name.textContent = String(title) || '(제목 없음)';
          card.append(name);
        }
        const body = document.createElement('div');
        const lines = String(content).split('\n').slice(0, Math.ceil(r.h / 8)).join('\n');
        body.innerHTML = DOMPurify.sanitize(marked.parse(lines, { gfm: true, breaks: true }));
        card.append(body);
        box.append(card);
      }
      document.body.append(box);
      await window.nilkFrameDrawn();
      const ms = performance.now() - start;
      box.remove();
      return { ms, drawn: inView.length };
    },
    folderId,
    view,
    FLOOR_CARD_COLOURS,
  );
}
const FLOOR_CARD_COLOURS = ['#a08b1f', '#b3702f', '#c25563', '#a94b95', '#7d5fc0', '#4a6fc0', '#2f8bb8', '#1f9aa8', '#17997d', '#3d9a4e'];

/**
 * Puts the markdown parser and the sanitiser the page uses into the page, for
 * the floor, and warms them on a few memos, as the program warms its own at
 * idle moments after its start.
 */
async function loadFloorLibraries(page: Page): Promise<void> {
  for (const file of ['node_modules/marked/lib/marked.umd.js', 'node_modules/dompurify/dist/purify.min.js']) {
    await page.evaluate(readFileSync(join(repoRoot, file), 'utf8'));
  }
  await page.evaluate((samples) => {
    const { marked, DOMPurify } = window as unknown as {
      marked: { parse(text: string, options: object): string };
      DOMPurify: { sanitize(html: string): string };
    };
    for (let i = 0; i < 30; i++) DOMPurify.sanitize(marked.parse(`${samples[i % samples.length]} ${i}`, { gfm: true, breaks: true }));
  }, [0, 1, 2, 3].map((i) => memoText(i).content));
}

/** Opens the folder named `name` from home; answers the milliseconds from the click until its first `cards` cards are drawn. */
function openFromHome(page: Page, name: string, cards: number): Promise<number> {
  return page.evaluate(
    async (wanted, count) => {
      const row = [...document.querySelectorAll('.task-project-row')].find((r) => r.querySelector('.task-project-name')?.textContent === wanted)!;
      const start = performance.now();
      (row as HTMLElement).click();
      await new Promise<void>((resolve) => {
        const check = () => (document.querySelectorAll('.board-card').length >= count ? resolve() : requestAnimationFrame(check));
        check();
      });
      // Cards found in a frame's callbacks are painted with that frame: drawn by the next one.
      await window.nilkFrameDrawn();
      return performance.now() - start;
    },
    name,
    cards,
  );
}

test('the program opens folders of 100, 1,000 and 5,000 cards from its database', async () => {
  const RUNS = 7;
  const home = await memoHome(0, { program, setUp: writeCardFolders });
  const app = await launchApp({ home, program });
  try {
    const page = app.page;
    await page.setViewport({ width: 1400, height: 900 });
    await installFrameProbe(page);
    await page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 60_000 });
    await untilSettled(page, app.dataDir);
    const folders = (await invokeInPage(page, 'plugin:sql|select', { db: 'sqlite:corvik-note.db', query: 'SELECT id, name FROM projects', values: [] }))
      .value as { id: number; name: string }[];
    const table = benchTable();
    const openMs = new Map<number, number>();
    // The board's size, as the floor's box: measured once the board is shown.
    await openFromHome(page, `카드 ${FOLDER_SIZES[0]}장`, IN_VIEW);
    const view = await page.$eval('.board-scroll', (scroll) => ({ width: scroll.clientWidth, height: scroll.clientHeight }));
    for (const size of FOLDER_SIZES) {
      const name = `카드 ${size}장`;
      const { id } = folders.find((folder) => folder.name === name)!;
      const floors: number[] = [];
      const opens: number[] = [];
      let drawn = { floor: 0, program: 0 };
      for (let run = 0; run < RUNS; run++) {
        // Home first, then the folder, in a fresh page each time.
        await page.reload();
        await page.waitForSelector('.task-project-row');
        await page.evaluate(() => new Promise((resolve) => requestIdleCallback(resolve)));
        await loadFloorLibraries(page);
        const floor = await openFloor(page, id, view);
        floors.push(floor.ms);
        opens.push(await openFromHome(page, name, IN_VIEW));
        drawn = { floor: floor.drawn, program: await page.$$eval('.board-card', (all) => all.length) };
      }
      openMs.set(size, median(opens));
      console.log(`open ${name}: program min/median/max ${Math.min(...opens).toFixed(0)}/${median(opens).toFixed(0)}/${Math.max(...opens).toFixed(0)} ms, ${drawn.program} cards drawn; floor ${drawn.floor} drawn`);
      table.record(`open a folder of ${size} cards, click to drawn cards`, median(floors), median(opens), `${drawn.program} drawn`);
    }
    const smallest = openMs.get(FOLDER_SIZES[0]!)!;
    for (const size of FOLDER_SIZES.slice(1)) {
      table.recordCells(`open ${size} cards against ${FOLDER_SIZES[0]} cards`, `${smallest.toFixed(0)} ms`, `${openMs.get(size)!.toFixed(0)} ms`, `${(openMs.get(size)! / smallest).toFixed(1)}×`);
    }
    table.print();

    const card = (await (await page.waitForSelector('.board-card'))!.boundingBox())!;
    const stop = await startFrames(page);
    await dragFrom(card.x + 40, card.y + 12, 500, 300, 120, page);
    console.log(`program: drag one card in the folder of ${FOLDER_SIZES.at(-1)} cards (120 moves):`, await stop());
  } finally {
    await app.stop({ removeHome: true });
  }
});

type PaintTimes = { firstPaint: number; folderList: number | null; listFromNavigation: number | null };

/**
 * When the page first painted (its first contentful paint) and when it drew
 * its folder list (the paint of the first folder name, timed by the web
 * engine for the element marked for it, in the program and in the floor's
 * document alike), as epoch milliseconds; and the folder list's time counted
 * from the page's navigation, which leaves out the process and web engine
 * start and most of the spread between runs. A home without folders, or a
 * build that marks none (an older "before"), gives no folder list time once
 * `waitMs` have passed after the first paint.
 */
function paintTimes(page: Page, waitMs = 3_000): Promise<PaintTimes> {
  return page.evaluate(
    (timing, wait) =>
      new Promise<PaintTimes>((resolve) => {
        let named: number | null = null;
        new PerformanceObserver((entries) => {
          for (const entry of entries.getEntries() as (PerformanceEntry & { identifier: string; renderTime: number })[]) {
            if (entry.identifier === timing && named === null) named = entry.renderTime || entry.startTime;
          }
        }).observe({ type: 'element', buffered: true });
        const look = () => {
          const paint = performance.getEntriesByName('first-contentful-paint', 'paint')[0];
          const waited = paint !== undefined && performance.now() - paint.startTime > wait;
          if (!paint || (named === null && !waited)) return void setTimeout(look, 10);
          resolve({
            firstPaint: performance.timeOrigin + paint.startTime,
            folderList: named === null ? null : performance.timeOrigin + named,
            listFromNavigation: named,
          });
        };
        look();
      }),
    FOLDER_NAME_TIMING,
    waitMs,
  );
}

async function pageOf(browser: Browser, url: (address: string) => boolean): Promise<Page> {
  const target = await browser.waitForTarget((t) => t.type() === 'page' && url(t.url()), { timeout: 30_000 });
  return (await target.page())!;
}

/**
 * The page's tasks of 50 ms or more (the web engine's long tasks, kept from
 * the navigation on) that began before `untilMs` after the navigation, once
 * that moment has passed: their lengths in ms.
 */
function longTasks(page: Page, untilMs: number): Promise<number[]> {
  return page.evaluate(
    (until) =>
      new Promise<number[]>((resolve) => {
        const tasks: PerformanceEntry[] = [];
        new PerformanceObserver((entries) => tasks.push(...entries.getEntries())).observe({ type: 'longtask', buffered: true });
        setTimeout(() => resolve(tasks.filter((task) => task.startTime < until).map((task) => task.duration)), Math.max(0, until - performance.now()) + 100);
      }),
    untilMs,
  );
}

/**
 * Starts an executable, answers the times from its start to its page's first
 * paint and to its drawn folder list, and stops it. With `tasksAfterList`,
 * also the page's long tasks until that many ms after the drawn folder list.
 */
async function startToPaint(
  path: string,
  args: string[],
  home: string,
  url: (address: string) => boolean,
  env?: Record<string, string>,
  tasksAfterList?: number,
) {
  const started = await startOnDisplay(path, args, home, env);
  try {
    const browser = await connect(started.port, started.exited);
    const page = await pageOf(browser, url);
    // A start measured for its tasks waits for its folder list however long it takes.
    const painted = await paintTimes(page, tasksAfterList === undefined ? undefined : 60_000);
    const tasks = tasksAfterList === undefined || painted.listFromNavigation === null ? [] : await longTasks(page, painted.listFromNavigation + tasksAfterList);
    await browser.disconnect();
    return {
      firstPaint: painted.firstPaint - started.startedAt,
      folderList: painted.folderList === null ? NaN : painted.folderList - started.startedAt,
      listFromNavigation: painted.listFromNavigation ?? NaN,
      tasks,
    };
  } finally {
    await started.stop();
  }
}

// The floor of start and memory: a bare web view of the program's window size drawing a frame and a sidebar of static text,
// its folder names marked for timing as the program's are.
const WINDOW = [1440, 900] as const;
function floorDocument(): { dir: string; page: string } {
  const dir = mkdtempSync(join(tmpdir(), 'nilk-bench-'));
  const page = join(dir, 'index.html');
  writeFileSync(
    page,
    `<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>Nilk</title></head><body style="margin:0;font-family:sans-serif">
<header style="height:48px;border-bottom:1px solid #ddd">닐크노트</header>
<aside style="position:absolute;top:49px;bottom:0;width:240px;border-right:1px solid #ddd">
${FLOOR_FOLDERS.map((name) => `<div style="padding:6px 12px" elementtiming="${FOLDER_NAME_TIMING}">${name}</div>`).join('')}
</aside><main style="margin-left:241px">불러오는 중...</main></body></html>`,
  );
  return { dir, page };
}
const bareView = join(repoRoot, 'build/nilk-bareview');
/** The bare view's arguments: the document it shows, at the program's window size. */
const bareViewArgs = (documentPath: string) => [documentPath, String(WINDOW[0]), String(WINDOW[1])];
const isFileUrl = (url: string) => url.startsWith('file:');

/** A home that the program has started in once, so that its database and its web view's profile exist as on every later start. */
async function startedHome(memos: number): Promise<string> {
  if (memos > 0) return memoHome(memos, { program });
  const home = makeHome();
  const first = await launchApp({ home, program });
  await first.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  await first.stop();
  return home;
}

test('start to the drawn sidebar, against a bare web view of the same window size', async () => {
  const RUNS = 7;
  const floorPage = floorDocument();
  const reactPage = await writeReactFloor(join(floorPage.dir, 'react'));
  const floorHome = makeHome();
  try {
    for (const memos of [0, ...SIZES]) {
      const home = await startedHome(memos);
      try {
        const floor: Awaited<ReturnType<typeof startToPaint>>[] = [];
        const withReact: typeof floor = [];
        const measured: typeof floor = [];
        const startBare = (documentPath: string) => startToPaint(bareView, bareViewArgs(documentPath), floorHome, isFileUrl);
        for (let run = 0; run < RUNS; run++) {
          floor.push(await startBare(floorPage.page));
          if (memos === 0) withReact.push(await startBare(reactPage));
          measured.push(await startToPaint(program, [], home, (u) => u.startsWith('app://localhost/')));
        }
        const what = memos === 0 ? 'an empty home' : `a home of ${memos} memos`;
        console.log(`start, ${what} (median of ${RUNS} interleaved starts)`);
        console.log('measure | floor | program | ratio');
        for (const [label, key] of [['first paint', 'firstPaint'], ['drawn folder list', 'folderList']] as const) {
          const f = median(floor.map((times) => times[key]));
          const m = median(measured.map((times) => times[key]));
          if (Number.isNaN(m)) continue;
          console.log(`start to the ${label}, ${what} | ${f.toFixed(0)} ms (bare web view) | ${m.toFixed(0)} ms | ${(m / f).toFixed(2)}×`);
        }
        // The page's own part of the start: steadier between runs than the start itself, which holds the process's start.
        const listFloor = median(floor.map((times) => times.listFromNavigation));
        const list = median(measured.map((times) => times.listFromNavigation));
        if (!Number.isNaN(list)) {
          console.log(`the page's navigation to the drawn folder list, ${what} | ${listFloor.toFixed(0)} ms (bare web view) | ${list.toFixed(0)} ms | ${(list / listFloor).toFixed(2)}× (${Math.abs(list - listFloor).toFixed(0)} ms ${list >= listFloor ? 'more' : 'less'})`);
        }
        if (memos === 0) {
          const f = median(floor.map((times) => times.firstPaint));
          const r = median(withReact.map((times) => times.firstPaint));
          console.log(`the same frame drawn by React, first paint | ${f.toFixed(0)} ms (bare web view) | ${r.toFixed(0)} ms | ${(r / f).toFixed(2)}×`);
        }
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    }
  } finally {
    rmSync(floorHome, { recursive: true, force: true });
    rmSync(floorPage.dir, { recursive: true, force: true });
  }
});

/**
 * 1,000 folders: 100 at the top, each with nine subfolders, all unfolded, so
 * that the sidebar lists every one; written after the memos, which lie in
 * all of them.
 */
function nestFolders(dbPath: string): void {
  const db = new BetterSqlite3(dbPath);
  db.prepare('UPDATE projects SET parent_id = (SELECT parent.id FROM projects parent WHERE parent.sort_order = projects.sort_order % 100) WHERE sort_order >= 100').run();
  db.close();
}

test('start with 1,000 folders in the sidebar, against 8 folders', async () => {
  const RUNS = 7;
  const MEMOS = 1000;
  // Tasks counted until this long after the drawn folder list: the home's lists come in the frames after it.
  const TASKS_AFTER_LIST_MS = 2000;
  const homes = [
    { folders: 8, home: await memoHome(MEMOS, { program, folders: 8 }) },
    { folders: 1000, home: await memoHome(MEMOS, { program, folders: 1000, setUp: nestFolders }) },
  ];
  try {
    const runs = new Map(homes.map(({ folders }) => [folders, [] as Awaited<ReturnType<typeof startToPaint>>[]]));
    for (let run = 0; run < RUNS; run++) {
      for (const { folders, home } of homes) {
        runs.get(folders)!.push(await startToPaint(program, [], home, (u) => u.startsWith('app://localhost/'), undefined, TASKS_AFTER_LIST_MS));
      }
    }
    const table = benchTable('8 folders');
    const [few, many] = [runs.get(8)!, runs.get(1000)!];
    const f = median(few.map((times) => times.folderList));
    const m = median(many.map((times) => times.folderList));
    table.record(`start to the drawn folder list, ${MEMOS} memos in 1,000 folders`, f, m);
    const fn = median(few.map((times) => times.listFromNavigation));
    const mn = median(many.map((times) => times.listFromNavigation));
    table.record("the page's navigation to the drawn folder list, 1,000 folders", fn, mn);
    // Only tasks of 50 ms or more are known: a start without one counts none.
    const longTasksOf = (times: typeof few) => {
      const starts = times.filter((t) => t.tasks.length > 0).length;
      const longest = Math.max(0, ...times.flatMap((t) => t.tasks));
      return `${starts} of ${times.length} starts${starts > 0 ? `, longest ${longest.toFixed(0)} ms` : ''}`;
    };
    table.recordCells('starts with a page task of 50 ms or more, 1,000 folders', longTasksOf(few), longTasksOf(many));
    table.print();
    for (const [folders, times] of runs) {
      console.log(`${folders} folders, page tasks over 50 ms in each start: ${times.map((t) => `[${t.tasks.map((d) => d.toFixed(0)).join(' ')}]`).join(' ')}`);
    }
  } finally {
    for (const { home } of homes) rmSync(home, { recursive: true, force: true });
  }
});

/** The processes started with `home` as their HOME: the program (or the bare view) and its web engine's processes. */
function processesOf(home: string): number[] {
  const wanted = `HOME=${home}\0`;
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, 'latin1').includes(wanted);
      } catch {
        return false; // gone meanwhile, or not ours to read
      }
    })
    .map(Number);
}

/**
 * Proportional set size of the processes, in kB (shared pages split among
 * those that share them), and its anonymous part, which does not depend on
 * how many other processes of the machine map the same libraries.
 */
function pssKb(pids: number[]): { pss: number; anon: number } {
  const total = { pss: 0, anon: 0 };
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
      total.pss += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      total.anon += Number(/^Pss_Anon:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

/**
 * Starts the executable, waits for its page (`ready`), then for its memory to
 * stop changing (within 1 MB over three seconds, at most a minute), and in
 * any case for ten seconds, the time the page's idle work (which waits for
 * idle time, at most two seconds) needs to be done: answers that memory in MB
 * and how many processes held it.
 */
async function idleMemory(
  path: string,
  args: string[],
  home: string,
  url: (address: string) => boolean,
  ready: (page: Page) => Promise<unknown>,
) {
  const started = await startOnDisplay(path, args, home);
  try {
    const browser = await connect(started.port, started.exited);
    await ready(await pageOf(browser, url));
    const samples: { pss: number; anon: number }[] = [];
    const earliest = Date.now() + 10_000;
    const deadline = Date.now() + 60_000;
    for (;;) {
      samples.push(pssKb(processesOf(home)));
      const recent = samples.slice(-7).map((sample) => sample.pss);
      if (Date.now() > earliest && recent.length === 7 && Math.max(...recent) - Math.min(...recent) < 1024) break;
      if (Date.now() > deadline) break;
      await new Promise((wait) => setTimeout(wait, 500));
    }
    const processes = processesOf(home).length;
    await browser.disconnect();
    return { mb: samples.at(-1)!.pss / 1024, anonMb: samples.at(-1)!.anon / 1024, processes };
  } finally {
    await started.stop();
  }
}

test('idle memory of the program on its empty home, against a bare web view', async () => {
  const RUNS = 5;
  const floor = floorDocument();
  const floorHome = makeHome();
  const home = await startedHome(0);
  try {
    const floorMb: number[] = [];
    const measured: number[] = [];
    const floorAnon: number[] = [];
    const measuredAnon: number[] = [];
    let processes = '';
    for (let run = 0; run < RUNS; run++) {
      const bare = await idleMemory(bareView, bareViewArgs(floor.page), floorHome, isFileUrl, (page) => page.waitForSelector('aside'));
      const app = await idleMemory(program, [], home, (u) => u.startsWith('app://localhost/'), (page) =>
        page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 }),
      );
      floorMb.push(bare.mb);
      measured.push(app.mb);
      floorAnon.push(bare.anonMb);
      measuredAnon.push(app.anonMb);
      processes = `${bare.processes} and ${app.processes} processes`;
    }
    const f = median(floorMb);
    const m = median(measured);
    console.log(`idle memory, PSS of the process and its web engine's (${processes}; floor ${floorMb.map((v) => v.toFixed(0)).join('/')} MB, program ${measured.map((v) => v.toFixed(0)).join('/')} MB)`);
    console.log('measure | floor | program | ratio');
    console.log(`idle memory, empty home (PSS) | ${f.toFixed(0)} MB (bare web view) | ${m.toFixed(0)} MB | ${(m / f).toFixed(2)}×`);
    const fa = median(floorAnon);
    const ma = median(measuredAnon);
    console.log(`idle memory, empty home (anonymous part of the PSS) | ${fa.toFixed(0)} MB (bare web view) | ${ma.toFixed(0)} MB | ${(ma / fa).toFixed(2)}×`);
  } finally {
    for (const dir of [home, floorHome, floor.dir]) rmSync(dir, { recursive: true, force: true });
  }
});
