// Many cards and many folders in the real program: a folder's board draws
// from placements and the records of the cards in view, so cards far from the
// first view, the list mode and the hidden panel must still show whole cards;
// the sidebar draws the rows in sight, so keys, drags and the context menu
// must still reach the rows out of it. One program for every case.
import BetterSqlite3 from 'better-sqlite3';
import { join } from 'node:path';
import type { ElementHandle, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { taggedUid } from '../support/memoDatabase';
import { invokeInPage, launchDesktopApp, type RunningApp } from './harness';
import { dragWithMouse } from './mouseDrag';
import { openFolder } from './openFolder';

let app: RunningApp;
const page = (): Page => app.page;

const CARDS = 500;
/** Cards of the big folder from this number on lie far from its first view (the first 30 lie in it). */
const NEAR = 30;
const FAR = 450;
const HIDDEN = [460, 461, 462];
const ROOTS = 100;
const CHILDREN = 20;
const ARCHIVED = ['보관 1', '보관 2'];
const FOLDERS = 1 + ROOTS + CHILDREN + ARCHIVED.length;
const folderName = (n: number) => `폴더 ${String(n).padStart(3, '0')}`;

/** The big folder first, then the roots (the third holding the children), then the archived ones; answers the card ids by number. */
function writeHome(dbPath: string): number[] {
  const db = new BetterSqlite3(dbPath);
  db.pragma('busy_timeout = 5000');
  const folder = db.prepare('INSERT INTO projects (uid, name, status, parent_id, sort_order) VALUES (?, ?, ?, ?, ?)');
  const card = db.prepare(
    `INSERT INTO project_items (uid, project_id, kind, title, content, hidden, pos_x, pos_y, sort_order, created_at, updated_at, content_updated_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  const ids: number[] = [];
  db.transaction(() => {
    let order = 0;
    const made = (name: string, parent: number | null = null, status = 'active') =>
      Number(folder.run(taggedUid(order, 0xd0), name, status, parent, order++).lastInsertRowid);
    const big = made('큰 폴더');
    for (let root = 1; root <= ROOTS; root++) {
      const id = made(folderName(root));
      if (root === 3) for (let child = 1; child <= CHILDREN; child++) made(`하위 ${String(child).padStart(2, '0')}`, id);
    }
    for (const name of ARCHIVED) made(name, null, 'archived');
    for (let i = 0; i < CARDS; i++) {
      const todo = HIDDEN.includes(i);
      const time = `2025-01-01T09:${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}.000000`;
      const [x, y] = i < NEAR ? [20 + (i % 6) * 170, 20 + Math.floor(i / 6) * 110] : i === FAR ? [2600, 1800] : [1400 + ((i * 37) % 1300), 900 + ((i * 53) % 1000)];
      ids.push(
        Number(
          card.run(
            taggedUid(i, 0xd1), big, todo ? 'todo' : 'memo', todo ? '' : `카드 ${i}`,
            todo ? `- [ ] 숨긴 할 일 ${i}\n- [x] 끝난 일` : `본문 ${i}\n- 목록 ${i}`,
            todo ? 1 : 0, x, y, i, time, time, time,
          ).lastInsertRowid,
        ),
      );
    }
    db.prepare('INSERT INTO project_item_deps (from_item_id, to_item_id) VALUES (?, ?)').run(ids[FAR - 1], ids[FAR]);
  })();
  db.close();
  return ids;
}

let cardIds: number[];

beforeAll(async () => {
  app = await launchDesktopApp();
  cardIds = writeHome(join(app.dataDir, 'corvik-note.db'));
  await page().reload();
  await page().waitForSelector('.task-project-row');
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

function poll<T>(read: () => Promise<T>) {
  return expect.poll(read, { timeout: 15_000 });
}

const cardText = (id: number) =>
  page().$eval(`.board-card[data-card-id="${id}"]`, (card) => (card as HTMLElement).innerText).catch(() => null);

describe('a folder of 500 cards', () => {
  beforeAll(async () => {
    await openFolder(page(), '큰 폴더');
  });

  test('the first view draws its cards whole; a far card is read and drawn with its edge when the view reaches it', async () => {
    await poll(() => cardText(cardIds[0]!)).toContain('본문 0');
    expect(await cardText(cardIds[FAR]!)).toBeNull();

    await page().$eval('.board-scroll', (scroll) => scroll.scrollTo(2000, 1300));
    await poll(() => cardText(cardIds[FAR]!)).toContain('본문 450');
    expect(await cardText(cardIds[FAR]!)).toContain(`카드 ${FAR}`);
    await poll(() => page().$$eval('.board-edge-layer[data-dep-id]', (edges) => edges.length)).toBe(1);
    await page().$eval('.board-scroll', (scroll) => scroll.scrollTo(0, 0));
  });

  test('the hidden panel names its to-dos by their first entries', async () => {
    await page().click('.board-hidden-toggle');
    await poll(() => page().$$eval('.board-hidden-row-title', (titles) => titles.map((title) => title.textContent))).toEqual(
      HIDDEN.map((i) => `숨긴 할 일 ${i}`),
    );
    await page().click('.board-hidden-toggle');
  });

  test('the list mode names every card; a card never drawn on the board opens from its row with its whole text', async () => {
    await page().click('button[title^="목록 보기"]');
    // Newest first: the last card written heads the list.
    await poll(() => page().$eval('.board-file-row', (row) => row.getAttribute('title'))).toBe(`카드 ${CARDS - 1}`);
    await page().click(`.board-file-row[data-card-id="${cardIds[CARDS - 1]}"]`);
    const editor = await page().waitForSelector(`.board-editor[data-editor-id="${cardIds[CARDS - 1]}"]`);
    expect(await editor!.$eval('.board-editor-title', (input) => (input as HTMLInputElement).value)).toBe(`카드 ${CARDS - 1}`);
    await poll(() => editor!.$eval('.cm-content', (text) => (text as HTMLElement).innerText)).toContain(`본문 ${CARDS - 1}`);
    await page().click('button[title^="카드 보기"]');
    await page().click('.board-editor-close');
    await poll(() => page().$('.board-editor')).toBeNull();
  });
});

/** The rows of the sidebar that are drawn: their names, and whether each lies within the list's box. */
function drawnRows() {
  return page().$eval('.task-project-list', (list) => {
    const box = list.getBoundingClientRect();
    return [...list.querySelectorAll('.task-project-row')].map((row) => {
      const at = row.getBoundingClientRect();
      return { name: row.querySelector('.task-project-name')!.textContent, inSight: at.top >= box.top && at.bottom <= box.bottom };
    });
  });
}

const title = () => page().$eval('.task-project-title', (header) => header.textContent).catch(() => null);

async function row(name: string): Promise<ElementHandle<Element>> {
  return (await page().waitForFunction(
    (wanted) => [...document.querySelectorAll('.task-project-row')].find((r) => r.querySelector('.task-project-name')?.textContent === wanted),
    { timeout: 10_000 },
    name,
  )) as ElementHandle<Element>;
}

/** The root folders' names in their stored order. */
async function rootNames(): Promise<string[]> {
  const answer = await invokeInPage(page(), 'plugin:sql|select', {
    db: 'sqlite:corvik-note.db',
    query: "SELECT name FROM projects WHERE parent_id IS NULL AND status = 'active' ORDER BY sort_order, id",
    values: [],
  });
  return (answer.value as { name: string }[]).map((folder) => folder.name);
}

const scrollList = (to: 'top' | 'bottom') =>
  page().$eval('.task-project-list', (list, where) => list.scrollTo(0, where === 'top' ? 0 : list.scrollHeight), to);

describe(`a sidebar of ${FOLDERS} folders`, () => {
  test('draws the rows in sight as a tree; the arrow keys reach and show rows out of it', async () => {
    await page().click('.memo-view-title');
    await scrollList('top');
    const drawn = await drawnRows();
    expect(drawn.length).toBeLessThan(FOLDERS / 2);
    expect(drawn.slice(0, 2).map((r) => r.name)).toEqual(['큰 폴더', folderName(1)]);
    expect(await page().$eval('.task-project-list', (list) => list.getAttribute('role'))).toBe('tree');
    const aria = (name: string) =>
      page().evaluate(
        (wanted) => {
          const found = [...document.querySelectorAll('.task-project-row')].find((r) => r.querySelector('.task-project-name')?.textContent === wanted)!;
          return ['role', 'aria-level', 'aria-posinset', 'aria-setsize', 'aria-expanded'].map((attribute) => found.getAttribute(attribute));
        },
        name,
      );
    expect(await aria(folderName(3))).toEqual(['treeitem', '1', '4', String(ROOTS + 1), 'true']);
    expect(await aria('하위 01')).toEqual(['treeitem', '2', '1', String(CHILDREN), null]);

    // From home, Up goes to the last folder, far below the drawn rows.
    await page().keyboard.press('ArrowUp');
    await poll(title).toBe(ARCHIVED[1]);
    await poll(async () => (await drawnRows()).find((r) => r.name === ARCHIVED[1])?.inSight).toBe(true);
    expect(await aria(ARCHIVED[1]!)).toEqual(['treeitem', '1', '2', '2', null]);
    await page().keyboard.press('ArrowUp');
    await poll(title).toBe(ARCHIVED[0]);
    await page().keyboard.press('ArrowUp');
    await poll(title).toBe(folderName(ROOTS));

    // Back to the top and into the nested folder, then out of it by its parent.
    await scrollList('bottom');
    await page().click('.memo-view-title');
    await page().keyboard.press('ArrowDown');
    await poll(title).toBe('큰 폴더');
    for (const name of [folderName(1), folderName(2), folderName(3)]) {
      await page().keyboard.press('ArrowDown');
      await poll(title).toBe(name);
    }
    await poll(async () => (await drawnRows()).find((r) => r.name === folderName(3))?.inSight).toBe(true);
    await page().keyboard.press('ArrowRight');
    await poll(title).toBe('하위 01');
    await page().keyboard.press('ArrowLeft');
    await poll(title).toBe(folderName(3));
  });

  test('a folder dragged while the list scrolls drops on the zone at the end of the roots, though its row went out of sight', async () => {
    await scrollList('top');
    await dragWithMouse(page(), app.display, await row(folderName(1)), () => page().waitForSelector('.task-project-end-zone') as Promise<ElementHandle<Element>>, {
      // The zone lies out of sight below the roots: it is drawn once the list scrolls there.
      whileHeld: async () => {
        await scrollList('bottom');
        await page().waitForSelector('.task-project-end-zone');
        expect((await drawnRows()).find((r) => r.name === folderName(1))?.inSight).not.toBe(true);
      },
      holdMs: 300,
    });
    await poll(async () => (await rootNames()).at(-1)).toBe(folderName(1));
    expect((await rootNames())[1]).toBe(folderName(2));
    // The drag ended with the drop: no zone is left.
    expect(await page().$('.task-project-end-zone')).toBeNull();
    await poll(async () => (await drawnRows()).some((r) => r.name === folderName(1))).toBe(true);
  });

  test('a drag let go outside the sidebar ends, though the dragged row went out of sight: nothing moves and the zone goes', async () => {
    await scrollList('top');
    const before = await rootNames();
    await dragWithMouse(page(), app.display, await row(folderName(2)), () => page().waitForSelector('.task-main') as Promise<ElementHandle<Element>>, {
      whileHeld: async () => {
        await scrollList('bottom');
        await page().waitForSelector('.task-project-end-zone');
      },
    });
    await poll(() => page().$('.task-project-end-zone')).toBeNull();
    expect(await rootNames()).toEqual(before);
  });

  test("the context menu of a row far down makes a subfolder under it, which is opened and drawn", async () => {
    await scrollList('bottom');
    const target = await row(folderName(ROOTS));
    await target.click({ button: 'right' });
    await page().click('.folder-context-menu button[title^="이 폴더 아래에"]');
    await poll(title).toBe('새 폴더');
    await poll(async () => (await drawnRows()).find((r) => r.name === '새 폴더')?.inSight).toBe(true);
    const answer = await invokeInPage(page(), 'plugin:sql|select', {
      db: 'sqlite:corvik-note.db',
      query: "SELECT parent.name FROM projects p JOIN projects parent ON parent.id = p.parent_id WHERE p.name = '새 폴더'",
      values: [],
    });
    expect(answer.value).toEqual([{ name: folderName(ROOTS) }]);
  });
});
