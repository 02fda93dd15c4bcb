// The folder board in the real web engine (the page host): cards dragged,
// selected, dropped on a folder, linked, hidden, resized, arranged and
// zoomed with the mouse and keyboard, and the card editor's autosave. A
// stand-in frame (fixtures/board.tsx) keeps the items and records each call
// the board makes; the program's own frame and database are covered in
// boardApp.e2e.ts.
import type { ElementHandle } from 'puppeteer-core';
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import * as pointer from './boardPointer';
import type { ScreenPoint } from './boardPointer';
import { launchPageHost, type RunningPageHost } from './pagehost';

let host: RunningPageHost;
const page = () => host.page;

beforeAll(async () => {
  host = await launchPageHost();
  await page().setViewport({ width: 1280, height: 800 });
  // A closed card editor asks for its item to be embedded again 1.5 s later,
  // which opens the database; the page keeps a failed open for good, so the
  // fake shell opens it from the start.
  await answerDatabaseOpen();
});

/** The fake shell opens the database: the load, then the batch of the opening PRAGMAs; single statements succeed. */
async function answerDatabaseOpen(): Promise<void> {
  const done = { rowsAffected: 0, lastInsertId: null };
  await host.answer('plugin:sql|load', { value: 'sqlite:corvik-note.db' });
  await host.answer('plugin:sql|batch', { value: [done, done] });
  await host.answer('plugin:sql|execute', { value: done });
}

afterAll(async () => {
  await host?.stop();
});

beforeEach(async () => {
  await host.unmount();
  await page().evaluate(() => {
    window.__pagehost!.events.length = 0;
    localStorage.clear();
  });
});

type Item = Record<string, unknown> & { id: number };

async function mountBoard(props: { items: Item[]; [key: string]: unknown }) {
  await host.mount('board', props);
  await page().waitForSelector('.board-scroll');
}

function poll<T>(read: () => Promise<T> | T) {
  return expect.poll(read, { timeout: 10_000 });
}

/** What the board asked the frame for, by name. */
async function calls(name: string): Promise<unknown[]> {
  return (await host.events(name)).map((event) => event.data);
}

async function card(id: number): Promise<ElementHandle<Element>> {
  return (await page().waitForSelector(`.board-card[data-card-id="${id}"]`))!;
}

async function box(selector: string) {
  const element = await page().waitForSelector(selector);
  return (await element!.boundingBox())!;
}

const screenPoint = (x: number, y: number) => pointer.screenPoint(page(), x, y);
const grip = (id: number) => pointer.grip(page(), id);
const drawnPosition = (id: number) => pointer.drawnPosition(page(), id);
const drag = (from: ScreenPoint, to: ScreenPoint, options?: { shift?: boolean; steps?: number }) => pointer.drag(page(), from, to, options);

describe('dragging cards', () => {
  test('a press moved by 3 pixels or less opens the editor instead of moving the card', async () => {
    await mountBoard({ items: [{ id: 1, title: '메모', pos_x: 100, pos_y: 100 }] });
    const at = await grip(1);
    await drag(at, { x: at.x + 2, y: at.y + 2 });
    await page().waitForSelector('.board-editor[data-editor-id="1"]');
    expect(await calls('moveItem')).toEqual([]);
    expect(await page().$('.board-card[data-card-id="1"]')).toBeNull();
  });

  test('a dragged card lands on the 5-pixel grid and is saved with its user position', async () => {
    await mountBoard({ items: [{ id: 1, title: '메모', pos_x: 100, pos_y: 100 }] });
    const at = await grip(1);
    await drag(at, { x: at.x + 123, y: at.y + 61 });
    await poll(() => calls('moveItem')).toEqual([{ id: 1, x: 225, y: 160 }]);
    expect(await drawnPosition(1)).toEqual({ x: 225, y: 160 });
    expect(await page().$('.board-editor')).toBeNull();
  });

  test('a card dragged past the right edge stops at 3000 minus its width', async () => {
    await mountBoard({ items: [{ id: 1, title: '끝', pos_x: 2600, pos_y: 100 }] });
    await page().$eval('.board-scroll', (scroll) => (scroll.scrollLeft = scroll.scrollWidth));
    const at = await grip(1);
    await drag(at, { x: at.x + 300, y: at.y });
    await poll(() => calls('moveItem')).toEqual([{ id: 1, x: 2740, y: 100 }]);
  });

  test('shift-click toggles the selection; dragging one of two selected cards moves both in one batch', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '하나', pos_x: 100, pos_y: 100 },
        { id: 2, title: '둘', pos_x: 100, pos_y: 300 },
        { id: 3, title: '셋', pos_x: 500, pos_y: 100 },
      ],
    });
    for (const id of [1, 2]) {
      const at = await grip(id);
      await drag(at, at, { shift: true });
    }
    await poll(() => page().$$eval('.board-card.selected', (all) => all.map((el) => el.getAttribute('data-card-id')))).toEqual([
      '1',
      '2',
    ]);
    expect(await drawnPosition(1)).toEqual({ x: 100, y: 100 });
    expect(await page().$eval('.board-delete-selected', (b) => b.textContent)).toBe('삭제 2');

    const at = await grip(2);
    await drag(at, { x: at.x + 50, y: at.y + 20 });
    await poll(() => calls('bulkMove')).toEqual([
      {
        positions: [
          { item_id: 1, pos_x: 150, pos_y: 120 },
          { item_id: 2, pos_x: 150, pos_y: 320 },
        ],
        alsoUser: true,
      },
    ]);
    expect(await drawnPosition(3)).toEqual({ x: 500, y: 100 });
  });

  test('cards dropped on a sidebar folder move there; dropped outside on no folder they come back', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '하나', pos_x: 100, pos_y: 100 },
        { id: 2, title: '둘', pos_x: 100, pos_y: 300 },
      ],
    });
    const folder = await box('[data-project-id="2"]');
    let at = await grip(1);
    // Out of the board, over nothing: a ghost follows, the card fades; released there it returns.
    await page().mouse.move(at.x, at.y);
    await page().mouse.down();
    await page().mouse.move(80, 600, { steps: 10 });
    expect(await (await page().waitForSelector('.board-drag-ghost-card'))!.evaluate((ghost) => ghost.textContent)).toBe('하나');
    expect(await page().$eval('.board-card[data-card-id="1"]', (el) => el.classList.contains('drop-move'))).toBe(true);
    await page().mouse.up();
    await poll(() => page().$('.board-drag-ghost')).toBeNull();
    expect(await drawnPosition(1)).toEqual({ x: 100, y: 100 });
    expect(await calls('moveItem')).toEqual([]);

    at = await grip(1);
    await drag(at, { x: folder.x + 30, y: folder.y + folder.height / 2 }, { steps: 12 });
    await poll(() => calls('moveToProject')).toEqual([{ ids: [1], folderId: 2 }]);
    expect(await calls('dragHover')).toContain(2);
    await poll(() => page().$('.board-card[data-card-id="1"]')).toBeNull();
  });
});

describe('marquee and background', () => {
  test('a marquee selects the cards it touches; they then move together', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '하나', pos_x: 100, pos_y: 100 },
        { id: 2, title: '둘', pos_x: 400, pos_y: 150 },
        { id: 3, title: '셋', pos_x: 100, pos_y: 500 },
      ],
    });
    await drag(await screenPoint(60, 60), await screenPoint(450, 200));
    await poll(() => page().$$eval('.board-card.selected', (all) => all.map((el) => el.getAttribute('data-card-id')))).toEqual([
      '1',
      '2',
    ]);
    const at = await grip(1);
    await drag(at, { x: at.x + 100, y: at.y + 100 });
    await poll(() => calls('bulkMove')).toEqual([
      {
        positions: [
          { item_id: 1, pos_x: 200, pos_y: 200 },
          { item_id: 2, pos_x: 500, pos_y: 250 },
        ],
        alsoUser: true,
      },
    ]);
  });

  test('a click on the background clears the selection and closes every editor after saving it', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '하나', pos_x: 100, pos_y: 100 },
        { id: 2, title: '둘', pos_x: 100, pos_y: 300 },
      ],
    });
    const at = await grip(2);
    await drag(at, at, { shift: true });
    await page().waitForSelector('.board-card.selected');
    await page().click('.board-card[data-card-id="1"] .board-card-title');
    await page().waitForSelector('.board-editor-title');
    await page().type('.board-editor-title', ' 더');
    // Closing before the autosave fires saves at once.
    const empty = await screenPoint(900, 600);
    await drag(empty, { x: empty.x + 2, y: empty.y + 1 });
    await poll(() => page().$('.board-editor')).toBeNull();
    expect(await calls('patchItem')).toEqual([{ id: 1, patch: { title: '하나 더', content: '' } }]);
    expect(await page().$('.board-card.selected')).toBeNull();
  });
});

describe('dependencies', () => {
  test('a connection dragged from the out-port onto another card links them, and the edge can be deleted', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '메모', pos_x: 100, pos_y: 100 },
        { id: 2, kind: 'todo', content: '- [ ] 할 일', pos_x: 600, pos_y: 300 },
      ],
    });
    const port = await box('.board-card[data-card-id="1"] .board-port.out');
    const target = await box('.board-card[data-card-id="2"]');
    await drag({ x: port.x + 6, y: port.y + 6 }, { x: target.x + 130, y: target.y + 60 }, { steps: 15 });
    await poll(() => calls('addDep')).toEqual([{ fromId: 1, toId: 2 }]);
    const path = await page().waitForSelector('.board-edge-layer[data-dep-id] .board-edge');
    // From the out-anchor (360, 145) to 7 pixels left of the in-anchor (600, 345).
    expect(await path!.evaluate((p) => p.getAttribute('d'))).toMatch(/^M 360 145 L 372 145 C .* L 593 345$/);

    // The same drag again adds nothing: the card already depends on the source.
    await drag({ x: port.x + 6, y: port.y + 6 }, { x: target.x + 130, y: target.y + 60 }, { steps: 15 });
    expect(await calls('addDep')).toHaveLength(1);

    const mid = await screenPoint((360 + 600) / 2, (145 + 345) / 2);
    await page().mouse.click(mid.x, mid.y);
    await page().waitForSelector('.board-edge-delete');
    await page().click('.board-edge-delete');
    await poll(() => calls('removeDep')).toEqual([{ fromId: 1, toId: 2 }]);
    await poll(() => page().$('.board-edge-layer[data-dep-id]')).toBeNull();
  });

  test('a connection released on its own card links nothing', async () => {
    await mountBoard({ items: [{ id: 1, title: '메모', pos_x: 100, pos_y: 100 }] });
    const port = await box('.board-card[data-card-id="1"] .board-port.out');
    await drag({ x: port.x + 6, y: port.y + 6 }, { x: port.x - 100, y: port.y + 10 });
    expect(await calls('addDep')).toEqual([]);
  });
});

describe('links to new cards and to other folders', () => {
  const memoAt = (id: number, x: number, y: number) => ({ id, title: `메모 ${id}`, pos_x: x, pos_y: y });
  const outPort = (id: number) => box(`.board-card[data-card-id="${id}"] .board-port.out`);
  const far = { id: 10, uid: 'x10', project_id: 2, project_name: '다른 폴더', kind: 'memo', title: '밖의 메모', content: '밖의 내용', completed: false };

  test('a connection released 15 pixels away does nothing; 25 pixels away it opens the link menu, whose "할 일" makes a linked to-do 45 pixels higher', async () => {
    await mountBoard({ items: [memoAt(1, 100, 100)] });
    const port = await outPort(1);
    const start = { x: port.x + port.width / 2, y: port.y + port.height / 2 };
    await drag(start, { x: start.x + 15, y: start.y });
    expect(await page().$('.board-link-menu')).toBeNull();

    await drag(start, { x: start.x + 25, y: start.y });
    const menu = await page().waitForSelector('.board-link-menu');
    // The out-anchor is at (360, 145) on the canvas at zoom 1.
    expect(await menu!.evaluate((el) => [parseFloat((el as HTMLElement).style.left), parseFloat((el as HTMLElement).style.top)])).toEqual([385, 145]);
    await page().click('.board-link-menu button[title="이 위치에 할 일을 만들고 연결"]');
    await poll(() => calls('createItem')).toEqual([{ kind: 'todo', title: '', position: { x: 385, y: 100 } }]);
    await poll(() => calls('addDep')).toEqual([{ fromId: 1, toId: 1000 }]);
    await page().waitForSelector('.board-editor[data-editor-id="1000"]');
  });

  test('"다른 폴더 연결" asks the frame for a card of another folder, for the source and the menu point; a press elsewhere closes the menu', async () => {
    await mountBoard({ items: [memoAt(1, 100, 100)] });
    const port = await outPort(1);
    const start = { x: port.x + port.width / 2, y: port.y + port.height / 2 };
    await drag(start, { x: start.x + 200, y: start.y + 100 });
    await page().waitForSelector('.board-link-menu');
    const outside = await screenPoint(1200, 900);
    await page().mouse.click(outside.x, outside.y);
    await poll(() => page().$('.board-link-menu')).toBeNull();

    await drag(start, { x: start.x + 200, y: start.y + 100 });
    await page().click('.board-link-menu button[title="다른 폴더의 카드와 연결"]');
    await poll(() => calls('requestCrossLink')).toEqual([{ fromId: 1, point: { x: 560, y: 245 } }]);
    expect(await page().$('.board-link-menu')).toBeNull();
    expect(await calls('createItem')).toEqual([]);
  });

  test('a card of another folder stands at its place with a dashed edge; a connection dropped on it links once; the edge deletes', async () => {
    await mountBoard({
      items: [memoAt(1, 100, 100), memoAt(2, 100, 400)],
      externalItems: [far],
      crossLinks: [{ id: 50, from_item_id: 2, to_item_id: 10 }],
      crossPositions: [{ item_id: 10, pos_x: 700, pos_y: 300 }],
    });
    const ext = await page().waitForSelector('.board-card.external[data-external-port="10"]');
    expect(await ext!.evaluate((el) => [(el as HTMLElement).style.left, (el as HTMLElement).title, el.textContent?.trim()])).toEqual([
      '700px',
      "'다른 폴더' 폴더의 카드 — 클릭해 이동",
      '다른 폴더밖의 메모밖의 내용',
    ]);
    const edge = await page().waitForSelector('.board-edge-layer[data-cross-id="50"] .board-edge');
    expect(await edge!.evaluate((p) => [p.getAttribute('stroke-dasharray'), p.getAttribute('marker-end')])).toEqual(['6 4', 'url(#board-arrowhead-cross)']);
    // The linked card carries the other folder's badge, which opens that folder.
    expect(await page().$eval('.board-card[data-card-id="2"] .board-card-cross-badge', (el) => (el as HTMLElement).title)).toBe(
      "'다른 폴더' 폴더의 카드와 연결됨 — 클릭해 이동",
    );
    await page().click('.board-card[data-card-id="2"] .board-card-cross-badge');
    await poll(() => calls('openExternalItem')).toEqual([{ folderId: 2, itemId: 10 }]);

    const port = await outPort(1);
    const target = (await ext!.boundingBox())!;
    await drag({ x: port.x + 6, y: port.y + 6 }, { x: target.x + 150, y: target.y + 60 }, { steps: 15 });
    await poll(() => calls('addCrossLink')).toEqual([{ fromId: 1, toId: 10 }]);
    await page().waitForSelector('.board-edge-layer[data-cross-id="1000"]');
    // Already linked from the source: the same drop adds nothing and opens no menu.
    await drag({ x: port.x + 6, y: port.y + 6 }, { x: target.x + 150, y: target.y + 60 }, { steps: 15 });
    expect(await calls('addCrossLink')).toHaveLength(1);
    expect(await page().$('.board-link-menu')).toBeNull();
    expect(await calls('addDep')).toEqual([]);

    // The edge from card 2 to the far card runs from (360, 445) to (700, 345).
    const mid = await screenPoint((360 + 700) / 2, (445 + 345) / 2);
    await page().mouse.click(mid.x, mid.y);
    await page().click('.board-edge-layer[data-cross-id="50"] .board-edge-delete');
    await poll(() => calls('removeCrossLink')).toEqual([{ fromId: 2, toId: 10 }]);
    await poll(() => page().$('.board-edge-layer[data-cross-id="50"]')).toBeNull();
  });

  test('a card of another folder dragged by 2 pixels opens its folder; dragged further it moves here, off the grid', async () => {
    await mountBoard({
      items: [memoAt(1, 100, 100)],
      externalItems: [far],
      crossLinks: [{ id: 50, from_item_id: 1, to_item_id: 10 }],
      crossPositions: [{ item_id: 10, pos_x: 700, pos_y: 300 }],
    });
    const ext = (await box('.board-card.external'))!;
    const at = { x: ext.x + 100, y: ext.y + 40 };
    await drag(at, { x: at.x + 2, y: at.y });
    await poll(() => calls('openExternalItem')).toEqual([{ folderId: 2, itemId: 10 }]);
    await drag(at, { x: at.x + 123, y: at.y + 61 });
    await poll(() => calls('moveExternalItem')).toEqual([{ itemId: 10, x: 823, y: 361 }]);
    expect(await page().$eval('.board-card.external', (el) => (el as HTMLElement).style.left)).toBe('823px');
    expect(await calls('openExternalItem')).toHaveLength(1);
  });

  test("a click on a to-do's in-port asks for memos to link; a memo's in-port does nothing", async () => {
    await mountBoard({ items: [memoAt(1, 100, 100), { id: 2, kind: 'todo', content: '- [ ] 일', pos_x: 600, pos_y: 300 }] });
    for (const id of [2, 1]) {
      const port = await box(`.board-card[data-card-id="${id}"] .board-port.in`);
      await page().mouse.click(port.x + port.width / 2, port.y + port.height / 2);
    }
    await poll(() => calls('requestMemoLink')).toEqual([2]);
    expect(await calls('moveItem')).toEqual([]);
  });
});

describe('hiding', () => {
  test('hiding a memo hides the two to-dos it leads to; restoring the memo brings all three back', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '회의', pos_x: 100, pos_y: 100 },
        { id: 2, kind: 'todo', content: '- [ ] 첫째', pos_x: 500, pos_y: 100 },
        { id: 3, kind: 'todo', content: '- [ ] 둘째', pos_x: 500, pos_y: 300 },
        { id: 4, title: '남는 카드', pos_x: 100, pos_y: 400 },
      ],
      deps: [
        { id: 1, from_item_id: 1, to_item_id: 2 },
        { id: 2, from_item_id: 1, to_item_id: 3 },
      ],
    });
    // Escape closes the card menu.
    await page().click('.board-card[data-card-id="1"] .board-card-menu-btn');
    await page().waitForSelector('.board-card-menu');
    await page().keyboard.press('Escape');
    await poll(() => page().$('.board-card-menu')).toBeNull();
    await page().click('.board-card[data-card-id="1"] .board-card-menu-btn');
    await page().click('.board-card-menu button[title="카드 숨기기 (연결된 메모 포함)"]');
    expect(await (await page().waitForSelector('.board-toast'))!.evaluate((t) => t.textContent)).toBe("'회의' 카드가 숨김 처리되었습니다 (연결된 하위 카드 2개 포함)");
    await poll(() => page().$$eval('.board-card', (all) => all.map((el) => el.getAttribute('data-card-id')))).toEqual(['4']);
    expect(await page().$eval('.board-hidden-toggle', (b) => b.textContent)).toBe('완료 3');

    await page().click('.board-hidden-toggle');
    const rows = await page().$$eval('.board-hidden-row-title', (all) => all.map((el) => el.textContent));
    expect(rows).toEqual(['회의', '첫째', '둘째']);
    await page().click('.board-hidden-row button[title="보드로 복원"]');
    await poll(() => page().$$eval('.board-card', (all) => all.length)).toBe(4);
    expect(await page().$('.board-hidden-toggle')).toBeNull();
    await poll(() => page().$('.board-toast')).toBeNull();
  });

  test('a hidden card opens from its detail in the panel', async () => {
    await mountBoard({ items: [{ id: 1, title: '숨은 메모', content: '본문', hidden: true }] });
    expect(await page().$eval('.board-empty', (el) => el.textContent)).toContain('표시할 항목이 없습니다');
    await page().click('.board-hidden-toggle');
    await page().click('.board-hidden-row');
    await page().click('.board-hidden-detail-content');
    await page().waitForSelector('.board-editor[data-editor-id="1"]');
    // A press elsewhere closes the panel.
    await page().mouse.click(1200, 760);
    await poll(() => page().$('.board-hidden-panel')).toBeNull();
  });
});

describe('sizes and arrangement', () => {
  test('the resize handle sizes a card on the grid; applying its size to all asks first', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '하나', pos_x: 100, pos_y: 100 },
        { id: 2, title: '둘', pos_x: 500, pos_y: 100 },
        { id: 3, title: '셋', pos_x: 500, pos_y: 400, hidden: true },
      ],
    });
    const handle = await box('.board-card[data-card-id="1"] .board-card-resize');
    await drag({ x: handle.x + 6, y: handle.y + 6 }, { x: handle.x + 6 + 52, y: handle.y + 6 + 33 });
    await poll(() => calls('resizeItem')).toEqual([{ id: 1, patch: { card_w: 310, card_h: 125 } }]);

    await page().click('.board-card[data-card-id="1"] .board-card-menu-btn');
    await page().click('.board-card-menu button[title="이 카드의 크기를 모든 카드에 적용"]');
    await poll(() => calls('folderCardSize')).toEqual([{ card_w: 310, card_h: 125 }]);
    expect(await calls('confirm')).toEqual([{ message: '모든 카드 크기를 310×125(으)로 일괄 적용할까요?', kind: 'apply' }]);
    // Only the other visible card is written; the hidden one is left alone.
    expect((await calls('resizeItem')).slice(1)).toEqual([{ id: 2, patch: { card_w: 310, card_h: 125 } }]);
    expect(await page().$eval('.board-card[data-card-id="2"]', (el) => (el as HTMLElement).style.width)).toBe('310px');
  });

  test('arrange packs by creation time without touching user positions; "사용자" puts cards back', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '다', pos_x: 900, pos_y: 700, user_pos_x: 900, user_pos_y: 700, created_at: '2024-03-01 10:00:00' },
        { id: 2, title: '가', pos_x: 50, pos_y: 900, user_pos_x: 50, user_pos_y: 900, created_at: '2024-01-01 10:00:00' },
        { id: 3, title: '나', pos_x: 1200, pos_y: 60, created_at: '2024-02-01 10:00:00' },
      ],
    });
    const bar = await page().$eval('.board-topbar', (el) => (el as HTMLElement).offsetTop + (el as HTMLElement).offsetHeight);
    const top = Math.max(20, bar + 10);
    await page().click('button[title="생성일 오름차순(오래된 먼저)으로 정렬"]');
    await poll(() => calls('bulkMove')).toHaveLength(1);
    expect(await calls('bulkMove')).toEqual([
      {
        positions: [
          { item_id: 2, pos_x: 20, pos_y: top },
          { item_id: 3, pos_x: 290, pos_y: top },
          { item_id: 1, pos_x: 560, pos_y: top },
        ],
        alsoUser: false,
      },
    ]);
    // The next press sorts the other way.
    expect(await page().$('button[title="생성일 내림차순(최신 먼저)으로 정렬"]')).not.toBeNull();

    await page().click('button[title="사용자가 배치한 위치로 복원"]');
    await poll(() => calls('bulkMove')).toHaveLength(2);
    expect((await calls('bulkMove'))[1]).toEqual({
      positions: [
        { item_id: 1, pos_x: 900, pos_y: 700 },
        { item_id: 2, pos_x: 50, pos_y: 900 },
      ],
      alsoUser: false,
    });
    expect(await drawnPosition(3)).toEqual({ x: 290, y: top });
  });
});

describe('zoom, pan and minimap', () => {
  test('Ctrl+wheel zooms at the pointer in steps of 10% between 50% and 150%, and is remembered', async () => {
    await mountBoard({ items: [{ id: 1, title: '하나', pos_x: 600, pos_y: 400 }] });
    const label = () => page().$eval('.board-zoom-label', (el) => el.textContent);
    expect(await label()).toBe('100%');
    const pointer = await screenPoint(700, 450);
    await page().mouse.move(pointer.x, pointer.y);
    await page().keyboard.down('Control');
    await page().mouse.wheel({ deltaY: -100 });
    await poll(label).toBe('110%');
    // The canvas point under the pointer stays there.
    const after = await screenPoint(700, 450);
    expect(Math.abs(after.x - pointer.x)).toBeLessThan(1.5);
    expect(Math.abs(after.y - pointer.y)).toBeLessThan(1.5);
    for (let i = 0; i < 8; i++) await page().mouse.wheel({ deltaY: -100 });
    await poll(label).toBe('150%');
    for (let i = 0; i < 12; i++) await page().mouse.wheel({ deltaY: 100 });
    await poll(label).toBe('50%');
    await page().keyboard.up('Control');
    expect(await page().evaluate(() => localStorage.getItem('task_board_zoom'))).toBe('0.5');

    await page().click('.board-zoom-label');
    await poll(label).toBe('100%');
  });

  test('cards far from the view are drawn once the view comes near them', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '가까이', pos_x: 100, pos_y: 100 },
        { id: 2, title: '멀리', pos_x: 2700, pos_y: 1850 },
      ],
    });
    await card(1);
    expect(await page().$('.board-card[data-card-id="2"]')).toBeNull();
    await page().$eval('.board-scroll', (scroll) => scroll.scrollTo(scroll.scrollWidth, scroll.scrollHeight));
    await card(2);
    await poll(() => page().$('.board-card[data-card-id="1"]')).toBeNull();
  });

  test('the minimap shows only while the space bar is held, and panning drags the view', async () => {
    await mountBoard({ items: [{ id: 1, title: '하나', pos_x: 100, pos_y: 100 }] });
    expect(await page().$('.board-minimap')).toBeNull();
    await page().keyboard.down('Space');
    await page().waitForSelector('.board-minimap');
    expect(await page().$$eval('.board-minimap-card', (all) => all.length)).toBe(1);
    const start = await screenPoint(800, 600);
    await drag(start, { x: start.x - 200, y: start.y - 100 });
    await page().keyboard.up('Space');
    await poll(() => page().$('.board-minimap')).toBeNull();
    expect(await page().$eval('.board-scroll', (s) => [s.scrollLeft, s.scrollTop])).toEqual([200, 100]);
    expect(await calls('moveItem')).toEqual([]);
  });
});

describe('card editor', () => {
  test('typing saves nothing until 800 ms after the last key, then saves once', async () => {
    await mountBoard({ items: [{ id: 1, title: '', content: '', pos_x: 100, pos_y: 100 }] });
    await page().click('.board-card[data-card-id="1"]');
    await page().waitForSelector('.board-editor .cm-content');
    await page().click('.board-editor .cm-content');
    for (const key of '안녕하세요'.split('')) {
      await page().keyboard.sendCharacter(key);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    expect(await calls('patchItem')).toEqual([]);
    await poll(() => calls('patchItem')).toEqual([{ id: 1, patch: { title: '', content: '안녕하세요' } }]);
  });

  test('a new card closed without any text is discarded; a new to-do closed with a typed entry keeps it', async () => {
    await mountBoard({ items: [] });
    await page().click('button[title="새 메모 카드 추가"]');
    await page().waitForSelector('.board-editor-title');
    await page().keyboard.press('Escape');
    await poll(() => calls('discardItem')).toHaveLength(1);
    expect(await calls('patchItem')).toEqual([]);

    await page().click('button[title="새 할 일 카드 추가"]');
    await page().waitForSelector('.board-editor-new-entry');
    await page().keyboard.type('  우유 사기 ');
    await page().click('.board-editor-close');
    await poll(() => calls('patchItem')).toEqual([{ id: 1001, patch: { title: '', content: '- [ ] 우유 사기' } }]);
    expect(await calls('discardItem')).toHaveLength(1);
    expect(await page().$eval('.board-card[data-card-id="1001"] .board-card-checklist', (el) => el.textContent)).toBe('우유 사기');
  });

  test('checking the last open entry marks the to-do completed at once; adding one by closing un-completes it', async () => {
    await mountBoard({ items: [{ id: 1, kind: 'todo', content: '- [x] 첫째\n- [ ] 둘째', pos_x: 100, pos_y: 100 }] });
    await page().click('.board-card[data-card-id="1"] .board-card-date');
    await page().waitForSelector('.board-editor-entries');
    const boxes = await page().$$('.board-editor-entries input[type="checkbox"]');
    await boxes[1]!.click();
    await poll(() => calls('patchItem')).toEqual([{ id: 1, patch: { completed: true } }]);
    await page().type('.board-editor-new-entry', '셋째');
    await page().keyboard.press('Escape');
    await poll(async () => (await calls('patchItem')).at(-1)).toEqual({
      id: 1,
      patch: { title: '', content: '- [ ] 셋째\n- [x] 첫째\n- [x] 둘째' },
    });
    // (An autosave of the checked entry may come between, if typing took longer than 800 ms.)
    expect((await calls('patchItem')).slice(-2)).toEqual([
      { id: 1, patch: { completed: false } },
      { id: 1, patch: { title: '', content: '- [ ] 셋째\n- [x] 첫째\n- [x] 둘째' } },
    ]);
  });

  test.each([
    ['Escape', () => page().keyboard.press('Escape')],
    ['the close button', () => page().click('.board-editor-close')],
    ['a click on the background', async () => {
      const empty = await screenPoint(900, 600);
      await drag(empty, { x: empty.x + 2, y: empty.y + 1 });
    }],
    ['the board going away (a folder switch, the program quitting)', () => host.unmount()],
  ])('a due date typed into a to-do is saved once when the editor closes by %s', async (_way, closeEditor) => {
    await mountBoard({ items: [{ id: 1, kind: 'todo', content: '- [ ] 보고', pos_x: 100, pos_y: 100 }] });
    await page().click('.board-card[data-card-id="1"] .board-card-date');
    const field = (await page().waitForSelector('.board-editor-due input'))!;
    await field.focus();
    // As typing a whole date does: the field's value changes and it fires "input", still focused.
    await field.evaluate((input) => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(input, '2025-03-15');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await closeEditor();
    await poll(() => calls('dateBlur')).toEqual([{ id: 1, field: 'due_date', value: '2025-03-15' }]);
  });

  test('Enter adds a typed entry on top; Shift+Enter breaks the line', async () => {
    await mountBoard({ items: [{ id: 1, kind: 'todo', content: '- [ ] 기존', pos_x: 100, pos_y: 100 }] });
    await page().click('.board-card[data-card-id="1"] .board-card-date');
    await page().waitForSelector('.board-editor-new-entry');
    await page().keyboard.type('두 줄');
    await page().keyboard.down('Shift');
    await page().keyboard.press('Enter');
    await page().keyboard.up('Shift');
    await page().keyboard.type('항목');
    await page().keyboard.press('Enter');
    expect(await page().$eval('.board-editor-new-entry', (el) => (el as HTMLTextAreaElement).value)).toBe('');
    expect(
      await page().$$eval('.board-editor-entries textarea', (all) => all.map((el) => (el as HTMLTextAreaElement).value)),
    ).toEqual(['두 줄\n항목', '기존']);
    await poll(() => calls('patchItem')).toEqual([{ id: 1, patch: { title: '', content: '- [ ] 두 줄\n  항목\n- [ ] 기존' } }]);
  });

  test('a failed save keeps the text dirty: it is sent again on the next change and on close', async () => {
    await mountBoard({ items: [{ id: 1, title: '제목', content: '', pos_x: 100, pos_y: 100 }], failSaves: true });
    await page().click('.board-card[data-card-id="1"] .board-card-title');
    await page().waitForSelector('.board-editor-title');
    await page().type('.board-editor-title', '1');
    await poll(() => calls('error')).toHaveLength(1);
    expect(await calls('patchItem')).toEqual([{ id: 1, patch: { title: '제목1', content: '' } }]);

    // The database is back; closing sends the unsaved text again.
    await host.mount('board', { items: [{ id: 1, title: '제목', content: '', pos_x: 100, pos_y: 100 }], failSaves: false });
    await page().click('.board-editor-close');
    await poll(() => calls('patchItem')).toHaveLength(2);
    expect((await calls('patchItem'))[1]).toEqual({ id: 1, patch: { title: '제목1', content: '' } });
    await poll(() => page().$eval('.board-card[data-card-id="1"] .board-card-title', (el) => el.textContent)).toBe('제목1');
  });

  test('a right click on selected text offers copy, cut and "AI 요정"; cut takes the text out', async () => {
    await mountBoard({ items: [{ id: 1, title: '메모', content: 'keep cutme keep', pos_x: 100, pos_y: 100 }] });
    await page().click('.board-card[data-card-id="1"] .board-card-title');
    await page().waitForSelector('.board-editor .cm-content');
    const word = await page().evaluate(() => {
      const line = document.querySelector('.board-editor .cm-line')!;
      const text = line.firstChild!;
      const range = document.createRange();
      range.setStart(text, 5);
      range.setEnd(text, 10);
      const box = range.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    });
    await page().mouse.click(word.x, word.y, { clickCount: 2 });
    await page().mouse.click(word.x, word.y, { button: 'right' });
    const menu = await page().waitForSelector('.board-editor-menu');
    expect(await menu!.$$eval('button', (all) => all.map((b) => b.textContent))).toEqual(['복사', '자르기', 'AI 요정']);
    await (await menu!.$$('button'))[1]!.click();
    await poll(() => page().$('.board-editor-menu')).toBeNull();
    await poll(async () => (await calls('patchItem')).at(-1)).toEqual({ id: 1, patch: { title: '메모', content: 'keep  keep' } });
  });

  test('a moved editor frame moves its card when it closes', async () => {
    await mountBoard({ items: [{ id: 1, kind: 'todo', content: '- [ ] 하나', pos_x: 100, pos_y: 100 }] });
    await page().click('.board-card[data-card-id="1"] .board-card-date');
    const grip = await box('.board-editor-grip');
    const start = { x: grip.x + grip.width / 2, y: grip.y + grip.height / 2 };
    await drag(start, { x: start.x + 152, y: start.y + 48 });
    await page().click('.board-editor-close');
    await poll(() => calls('moveItem')).toEqual([{ id: 1, x: 250, y: 150 }]);
    expect(await drawnPosition(1)).toEqual({ x: 250, y: 150 });
  });

  test('deleting from the editor closes it; a refused deletion keeps it', async () => {
    await mountBoard({ items: [{ id: 1, title: '지울 메모', pos_x: 100, pos_y: 100 }], confirm: false });
    await page().click('.board-card[data-card-id="1"] .board-card-title');
    await page().click('.board-editor-delete');
    await poll(() => calls('deleteItem')).toEqual([1]);
    expect(await page().$('.board-editor')).not.toBeNull();
    await host.mount('board', { items: [{ id: 1, title: '지울 메모', pos_x: 100, pos_y: 100 }], confirm: true });
    await page().click('.board-editor-delete');
    await poll(() => page().$('.board-editor')).toBeNull();
    expect(await page().$('.board-card')).toBeNull();
  });
});

describe('saved search cards in a memo editor', () => {
  test('a marked keyword opens its card; cards whose keyword is gone stand as chips; only web addresses become links', async () => {
    await answerDatabaseOpen();
    const sources = JSON.stringify([
      { title: '공식 안내', url: 'https://example.com/plan' },
      { title: '수상한 출처', url: 'javascript:alert(1)' },
    ]);
    await host.answer('plugin:sql|select', {
      value: [
        { id: 5, item_id: 1, keyword: '일정', title: '일정 카드', summary: '다음 주 일정', query: '일정', sources, created_at: null },
        { id: 6, item_id: 1, keyword: '예산안', title: '', summary: '', query: '예산안', sources: '[]', created_at: null },
      ],
    });
    await mountBoard({ items: [{ id: 1, title: '회의', content: '회의 일정 안내', search_card_count: 2, pos_x: 100, pos_y: 100 }] });
    await page().click('.board-card[data-card-id="1"] .board-card-title');
    const mark = await page().waitForSelector('.board-editor mark.saved-term[data-card-id="5"]');
    expect(await page().$$eval('.board-editor .saved-term-chip', (all) => all.map((el) => el.textContent))).toEqual(['예산안']);

    await mark!.click();
    const popover = await page().waitForSelector('.board-editor-popover');
    expect(await popover!.evaluate((el) => el.querySelector('.board-editor-popover-title')!.textContent)).toBe('일정 카드');
    expect(await popover!.$$eval('a', (links) => links.map((a) => a.getAttribute('href')))).toEqual(['https://example.com/plan']);
    expect(await popover!.evaluate((el) => el.textContent)).toContain('수상한 출처');

    // Escape closes the popover first, then the editor.
    await page().keyboard.press('Escape');
    await poll(() => page().$('.board-editor-popover')).toBeNull();
    expect(await page().$('.board-editor')).not.toBeNull();
    await page().click('.saved-term-chip');
    await page().waitForSelector('.board-editor-popover');
    expect(await page().$eval('.board-editor-popover-title', (el) => el.textContent)).toBe('예산안');
  });
});

describe('remembered view and focus', () => {
  test('the open card is remembered per folder and reopens; a card hidden meanwhile is forgotten', async () => {
    const items = [
      { id: 1, title: '하나', pos_x: 100, pos_y: 100 },
      { id: 2, title: '둘', pos_x: 500, pos_y: 100 },
    ];
    await mountBoard({ items });
    await page().click('.board-card[data-card-id="2"] .board-card-title');
    await page().waitForSelector('.board-editor[data-editor-id="2"]');
    await poll(() => page().evaluate(() => localStorage.getItem('task_board_last_view'))).toBe('{"1":{"itemId":2,"fullscreen":false}}');

    await host.unmount();
    await mountBoard({ items });
    await page().waitForSelector('.board-editor[data-editor-id="2"]');

    await host.unmount();
    await mountBoard({ items: [items[0]!, { ...items[1]!, hidden: true }] });
    await poll(() => page().evaluate(() => localStorage.getItem('task_board_last_view'))).toBe('{}');
    expect(await page().$('.board-editor')).toBeNull();
  });

  test('a focus request scrolls the card into the middle and opens it', async () => {
    await mountBoard({ items: [{ id: 1, title: '멀리', pos_x: 2500, pos_y: 1700 }], focusItemId: 1 });
    await page().waitForSelector('.board-editor[data-editor-id="1"]');
    const scroll = await page().$eval('.board-scroll', (s) => ({ left: s.scrollLeft, top: s.scrollTop, max: s.scrollWidth - s.clientWidth }));
    expect(scroll.left).toBeGreaterThan(1500);
    expect(scroll.top).toBeGreaterThan(1000);
  });
});

describe('cards still to be read', () => {
  // The frame hands the board placeholders (placements only) and reads records when asked; the test answers the reads.
  const releaseLoads = () => page().evaluate(() => (window.__pagehost!.exposed.releaseLoads as () => void)());
  const drawnCards = () => page().$$eval('.board-card', (all) => all.map((el) => Number(el.getAttribute('data-card-id'))).sort((a, b) => a - b));
  const edgeCount = () => page().$$eval('.board-edge-layer[data-dep-id]', (edges) => edges.length);

  test('placeholders are not drawn; those in view are asked for and drawn whole once read, with the edges between them; far ones when the view reaches them', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '하나', content: '첫째 본문', pos_x: 100, pos_y: 100 },
        { id: 2, title: '둘', content: '둘째 본문', pos_x: 500, pos_y: 100 },
        { id: 3, title: '멀리', content: '먼 본문', pos_x: 2600, pos_y: 1800 },
        { id: 4, title: '읽힘', pos_x: 100, pos_y: 400 },
      ],
      pending: [1, 2, 3],
      deps: [
        { id: 11, from_item_id: 1, to_item_id: 2 },
        { id: 12, from_item_id: 4, to_item_id: 1 },
      ],
    });
    await card(4);
    expect(await calls('loadItems')).toEqual([[1, 2]]);
    expect(await drawnCards()).toEqual([4]);
    expect(await edgeCount()).toBe(0);

    await releaseLoads();
    await poll(drawnCards).toEqual([1, 2, 4]);
    expect(await page().$eval('.board-card[data-card-id="1"]', (el) => (el as HTMLElement).innerText)).toContain('첫째 본문');
    await poll(edgeCount).toBe(2);

    await page().$eval('.board-scroll', (scroll) => scroll.scrollTo(scroll.scrollWidth, scroll.scrollHeight));
    await poll(() => calls('loadItems')).toContainEqual([3]);
    expect(await page().$('.board-card[data-card-id="3"]')).toBeNull();
    await releaseLoads();
    await poll(() => page().$eval('.board-card[data-card-id="3"]', (el) => (el as HTMLElement).innerText).catch(() => '')).toContain('먼 본문');
  });

  test('a focus request for a placeholder opens its editor once its record is read, with its text', async () => {
    await mountBoard({ items: [{ id: 1, title: '멀리', content: '먼 본문', pos_x: 2500, pos_y: 1700 }], pending: [1], focusItemId: 1 });
    await poll(() => calls('loadItems')).toContainEqual([1]);
    expect(await page().$('.board-editor')).toBeNull();
    await releaseLoads();
    const editor = await page().waitForSelector('.board-editor[data-editor-id="1"]');
    expect(await editor!.$eval('.board-editor-title', (input) => (input as HTMLInputElement).value)).toBe('멀리');
    await poll(() => editor!.$eval('.cm-content', (text) => (text as HTMLElement).innerText)).toContain('먼 본문');
  });
});

describe('memo content', () => {
  // Memo HTML may come from another device: a box positioned over the whole window, as large as it likes.
  const cover = (name: string) =>
    `<span class="${name}" style="position:fixed;left:0;top:0;width:5000px;height:5000px;z-index:2147483647;background:red">덮개</span>`;

  test('rendered HTML stays inside its card and inside the editor\'s table preview', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '카드', content: `본문\n\n${cover('card-cover')}`, pos_x: 300, pos_y: 200 },
        { id: 2, title: '표', content: `위\n\n| 칸 |\n| --- |\n| ${cover('table-cover')} |\n\n끝`, pos_x: 700, pos_y: 200 },
      ],
    });
    const under = (selector: string) =>
      page().$eval(selector, (el) => {
        const box = el.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return hit?.className ?? null;
      });
    // The top bar's button and the card's own head are still what a click there meets.
    expect(await under('button[title="새 메모 카드 추가"]')).toBe('task-add-kind-btn memo');
    expect(await under('.board-card[data-card-id="1"] .board-card-title')).toBe('board-card-title');
    const card = await box('.board-card[data-card-id="1"]');
    const drawn = await box('.card-cover');
    expect(drawn.x).toBeGreaterThanOrEqual(card.x);
    expect(drawn.y).toBeGreaterThanOrEqual(card.y);

    await page().click('.board-card[data-card-id="2"] .board-card-title');
    await page().waitForSelector('.board-editor .cm-md-table .table-cover');
    expect(await under('.board-editor-title')).toBe('board-editor-title');
    expect(await under('button[title="새 할 일 카드 추가"]')).toBe('task-add-kind-btn todo');
  });
  test('a card renders only the blocks that begin above the bottom of its body, and draws just as its whole text would', async () => {
    const paragraphs = (count: number, line: (i: number) => string) => Array.from({ length: count }, (_, i) => line(i)).join('\n\n');
    const korean = paragraphs(8, (i) => `${i}번째 문단입니다. 회의에서 나온 이야기를 정리하고 다음 할 일을 적어 둡니다. 일정과 예산을 함께 봅니다.`);
    const narrow = paragraphs(8, (i) => `${i} ${'ill lil iii jil '.repeat(12)}`);
    const short = paragraphs(30, (i) => `${i}`);
    const texts: { content: string; size?: [number, number] }[] = [
      { content: korean },
      { content: narrow },
      { content: short },
      { content: `${Array.from({ length: 8 }, (_, i) => `###### 작은 제목 ${i}`).join('\n')}\n\n${korean}` },
      { content: `- 하나\n- [x] 둘\n- [ ] 셋\n  - 넷\n\n${korean}` },
      { content: `\`\`\`\n${Array.from({ length: 6 }, (_, i) => `code ${i}`).join('\n')}\n\`\`\`\n\n${korean}` },
      { content: `가\n\n\n\n나\n\n\n다\n\n${korean}` },
      { content: `> 인용 ${'가나다 '.repeat(20)}\n\n${korean}` },
      { content: `😀\u200d👍 &#8203; **굵게** *기울임* [링크](https://example.com/${'a'.repeat(200)}) \`코드\`\n\n${korean}` },
      { content: short, size: [260, 300] },
      { content: narrow, size: [600, 90] },
    ];
    // Rows of three small cards, the tall one beside them and the wide one below, all in view.
    const place = (i: number, [width, height]: [number, number]) =>
      height > 90 ? { pos_x: 1100 - width, pos_y: 10 } : width > 260 ? { pos_x: 10, pos_y: 450 } : { pos_x: 10 + (i % 3) * 270, pos_y: 10 + Math.floor(i / 3) * 110 };
    await mountBoard({
      items: texts.map(({ content, size = [260, 90] }, i) => ({ id: i + 1, title: `메모 ${i + 1}`, content, card_w: size[0], card_h: size[1], ...place(i, size) })),
    });
    for (const [i, { content }] of texts.entries()) {
      const drawn = await card(i + 1);
      const cut = await drawn.screenshot({ encoding: 'base64' });
      const whole = (await host.run('wholeCardText', content)) as string;
      const blocks = await drawn.$eval(
        '.board-card-body',
        (body, html) => {
          const text = body.querySelector('.board-card-content')!;
          const kept = [...text.children].map((block) => block.outerHTML);
          text.innerHTML = html;
          const all = [...text.children];
          const bottom = body.getBoundingClientRect().top + body.clientHeight;
          return {
            kept: kept.length,
            all: all.length,
            samePrefix: kept.every((block, n) => block === all[n]!.outerHTML),
            leftOutAbove: all.slice(kept.length).filter((block) => block.getBoundingClientRect().top < bottom).length,
          };
        },
        whole,
      );
      expect(blocks, `card ${i + 1}`).toMatchObject({ samePrefix: true, leftOutAbove: 0 });
      expect(blocks.kept, `card ${i + 1} leaves blocks out`).toBeLessThan(blocks.all);
      expect(await drawn.screenshot({ encoding: 'base64' }), `card ${i + 1} draws as its whole text`).toBe(cut);
    }
  });
});

describe('full-screen list mode', () => {
  const rowIds = () => page().$$eval('.board-file-row', (rows) => rows.map((row) => Number(row.getAttribute('data-card-id'))));
  const fullscreenId = () => page().$eval('.board-editor.fullscreen', (el) => Number(el.getAttribute('data-editor-id'))).catch(() => null);

  test('"목록" lists the cards beside one card full-screen; rows switch it, the sort buttons order it, "카드" and Escape leave', async () => {
    await mountBoard({
      items: [
        { id: 1, title: '가장', pos_x: 100, pos_y: 100 },
        { id: 2, title: '나중', pos_x: 400, pos_y: 100 },
        { id: 3, kind: 'todo', content: '- [ ] 다', pos_x: 700, pos_y: 100 },
      ],
      confirm: true,
    });
    // No editor open: the list with the empty pane, newest first.
    await page().click('button[title^="목록 보기"]');
    await page().waitForSelector('.board-file-list');
    expect(await rowIds()).toEqual([3, 2, 1]);
    expect(await page().$eval('.board-fs-empty', (el) => el.textContent)).toBe('왼쪽 목록에서 메모 또는 할일을 선택하세요');
    expect(await page().$eval('.board-scroll', (el) => el.classList.contains('fs-lock'))).toBe(true);

    // A row shows its card full-screen, pinned beside the list, without a close button.
    await page().click('.board-file-row[data-card-id="2"]');
    await poll(fullscreenId).toBe(2);
    expect(await page().$('.board-fs-empty')).toBeNull();
    expect(await page().$('.board-editor.fullscreen .board-editor-close')).toBeNull();
    const list = await box('.board-file-list');
    const editor = await box('.board-editor.fullscreen');
    expect(Math.round(editor.x - list.x)).toBe(231 + 8);
    await page().click('.board-file-row[data-card-id="1"]');
    await poll(fullscreenId).toBe(1);
    expect(await page().$$('.board-editor')).toHaveLength(1);
    expect(await page().$eval('.board-file-row.active', (el) => el.getAttribute('data-card-id'))).toBe('1');

    // The title order is chosen and remembered (a to-do has no title: it comes first).
    await page().click('.board-topbar .board-sort[title="제목 가나다순으로 정렬"]');
    await poll(rowIds).toEqual([3, 1, 2]);
    expect(await page().evaluate(() => localStorage.getItem('task_stack_sort'))).toBe('title');

    // Escape leaves the mode; the editor stays open in its frame.
    await page().focus('.board-editor.fullscreen .board-editor-title');
    await page().keyboard.press('Escape');
    await poll(() => page().$('.board-file-list')).toBeNull();
    expect(await page().$('.board-editor[data-editor-id="1"] .board-editor-close')).not.toBeNull();

    // Back in with that editor in front: it becomes the full-screen card; "카드" leaves again.
    await page().click('button[title^="목록 보기"]');
    await poll(fullscreenId).toBe(1);
    await page().click('button[title^="카드 보기"]');
    await poll(() => page().$('.board-file-list')).toBeNull();
    expect(await fullscreenId()).toBeNull();

    // Deleting the full-screen card shows the next card of the list.
    await page().click('button[title^="목록 보기"]');
    await poll(fullscreenId).toBe(1);
    await page().click('.board-editor.fullscreen .board-editor-delete');
    await poll(fullscreenId).toBe(2);
    expect(await rowIds()).toEqual([3, 2]);
  });
});
