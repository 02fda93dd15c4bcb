// The folder board in the real program: cards made, edited, dragged,
// selected, linked, hidden, arranged and zoomed with the mouse and keyboard
// in the desktop frame, and what that leaves in the database and the vault,
// also after a reload of the page.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import * as pointer from './boardPointer';
import type { ScreenPoint } from './boardPointer';
import { startChatServer, type ChatServer } from '../fakes/chatServer';
import { coveredParts } from './covered';
import { DATE_CASES, runDateCase, type DateFieldDriver } from './dateFieldCases';
import { invokeInPage, launchApp, launchDesktopApp, type RunningApp } from './harness';
import { openFolder as openFolderIn } from './openFolder';
import { loadPageModule } from './pageModule';

let app: RunningApp;
let chat: ChatServer;
const page = (): Page => app.page;

beforeAll(async () => {
  chat = await startChatServer({ apiKey: 'sk-e2e' });
  app = await launchDesktopApp();
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await chat?.close();
});

function poll<T>(read: () => Promise<T>) {
  return expect.poll(read, { timeout: 10_000 });
}

type Row = Record<string, unknown>;

async function select(query: string, values: unknown[] = []): Promise<Row[]> {
  const answer = await invokeInPage(page(), 'plugin:sql|select', { db: 'sqlite:corvik-note.db', query, values });
  if (!answer.ok) throw new Error(String(answer.error));
  return answer.value as Row[];
}

/** The text of the item's markdown file in the vault, or null while there is none. */
function vaultText(uid: string): string | null {
  const notes = join(app.dataDir, 'vault/notes');
  for (const folder of existsSync(notes) ? readdirSync(notes) : []) {
    const file = readdirSync(join(notes, folder)).find((name) => name.endsWith(`.${uid}.md`));
    if (file) return readFileSync(join(notes, folder, file), 'utf8');
  }
  return null;
}

async function itemRows(folder: string): Promise<Row[]> {
  return select(
    `SELECT i.id, i.kind, i.title, i.content, i.hidden, i.pos_x, i.pos_y, i.user_pos_x, i.user_pos_y
       FROM project_items i JOIN projects p ON p.id = i.project_id WHERE p.name = ? ORDER BY i.id`,
    [folder],
  );
}

const openFolder = (name: string) => openFolderIn(page(), name);

const screenPoint = (x: number, y: number) => pointer.screenPoint(page(), x, y);
const grip = (id: number) => pointer.grip(page(), id);
const drag = (from: ScreenPoint, to: ScreenPoint) => pointer.drag(page(), from, to, { steps: 10 });

/** Drags a card by its title row so that its top-left corner lands on the canvas point (at zoom 1). */
async function moveTo(id: number, x: number, y: number) {
  const at = await grip(id);
  const to = await screenPoint(x, y);
  await drag(at, { x: to.x + 40, y: to.y + 12 });
}

/** Makes a card with the top bar's button, types into its editor and closes it. */
async function newMemo(title: string, text: string): Promise<number> {
  await page().click('.board-topbar button[title="새 메모 카드 추가"]');
  const editor = await page().waitForSelector('.board-editor');
  const id = Number(await editor!.evaluate((el) => el.getAttribute('data-editor-id')));
  await page().waitForFunction(() => document.activeElement?.classList.contains('board-editor-title'));
  await page().keyboard.type(title);
  await page().click('.board-editor .cm-content');
  await page().keyboard.type(text);
  await page().click('.board-editor-close');
  await page().waitForSelector(`.board-card[data-card-id="${id}"]`);
  return id;
}

describe('cards on a folder board', () => {
  test('a new memo is typed into and saved by the autosave; a new to-do keeps the entry it was closed with', async () => {
    await openFolder('보드');
    expect(await page().$eval('.board-empty', (el) => el.textContent)).toContain('표시할 항목이 없습니다');

    await page().click('.board-topbar button[title="새 메모 카드 추가"]');
    await page().waitForFunction(() => document.activeElement?.classList.contains('board-editor-title'));
    await page().keyboard.type('회의록');
    await page().click('.board-editor .cm-content');
    await page().keyboard.type('첫 안건');
    // Saved 800 ms after the last key, with the editor still open, and written to the vault.
    await poll(async () => (await itemRows('보드')).map((r) => [r.kind, r.title, r.content])).toEqual([['memo', '회의록', '첫 안건']]);
    expect(await page().$('.board-editor')).not.toBeNull();
    const [{ uid }] = await select('SELECT uid FROM project_items');
    await poll(async () => vaultText(uid as string)).toMatch(/\ntitle: 회의록\n[\s\S]*---\n\n첫 안건$/);
    await page().keyboard.press('Escape');
    await poll(() => page().$$eval('.board-card.memo .board-card-title', (all) => all.map((el) => el.textContent))).toEqual(['회의록']);

    await page().click('.board-topbar button[title="새 할 일 카드 추가"]');
    await page().waitForFunction(() => document.activeElement?.classList.contains('board-editor-new-entry'));
    await page().keyboard.type('우유 사기');
    await page().keyboard.press('Escape');
    await poll(async () => (await itemRows('보드')).map((r) => [r.kind, r.content])).toEqual([
      ['memo', '첫 안건'],
      ['todo', '- [ ] 우유 사기'],
    ]);
    await poll(async () => (await page().$('.board-card.todo .board-card-checklist'))?.evaluate((el) => el.textContent)).toBe('우유 사기');

    // The card menu copies the card's text to the system clipboard (the to-do lies on top).
    await page().click('.board-card.todo .board-card-menu-btn');
    await page().click('.board-card-menu button[title="내용을 클립보드로 복사"]');
    await poll(async () => (await invokeInPage(page(), 'plugin:clipboard-manager|read_text')).value).toBe('- [ ] 우유 사기');

    // Ctrl+N makes a new memo as well; closed without any text it is gone again.
    await page().keyboard.down('Control');
    await page().keyboard.press('KeyN');
    await page().keyboard.up('Control');
    await page().waitForFunction(() => document.activeElement?.classList.contains('board-editor-title'));
    await poll(async () => (await itemRows('보드')).length).toBe(3);
    await page().keyboard.press('Escape');
    await poll(async () => (await itemRows('보드')).length).toBe(2);
  });

  test('a dragged card keeps its new place after the page reloads', async () => {
    await openFolder('이동');
    const id = await newMemo('옮길 카드', '본문');
    const [before] = await itemRows('이동');
    const at = await grip(id);
    await drag(at, { x: at.x + 203, y: at.y + 118 });
    const x = Math.round(((before!.pos_x as number) + 203) / 5) * 5;
    const y = Math.round(((before!.pos_y as number) + 118) / 5) * 5;
    await poll(async () => (await itemRows('이동')).map((r) => [r.pos_x, r.pos_y, r.user_pos_x, r.user_pos_y])).toEqual([[x, y, x, y]]);

    await page().reload();
    await openFolder('이동');
    const card = await page().waitForSelector(`.board-card[data-card-id="${id}"]`);
    expect(await card!.evaluate((el) => [parseFloat((el as HTMLElement).style.left), parseFloat((el as HTMLElement).style.top)])).toEqual([x, y]);
  });

  test('two cards selected by a marquee move together', async () => {
    await openFolder('선택');
    // New cards start at the same point: each is moved aside before the next comes.
    const first = await newMemo('하나', 'a');
    await moveTo(first, 400, 500);
    const second = await newMemo('둘', 'b');
    await moveTo(second, 750, 500);
    await poll(async () => (await itemRows('선택')).map((r) => [r.pos_x, r.pos_y])).toEqual([
      [400, 500],
      [750, 500],
    ]);
    await drag(await screenPoint(350, 450), await screenPoint(800, 560));
    await poll(() => page().$$eval('.board-card.selected', (all) => all.length)).toBe(2);
    const at = await grip(first);
    await drag(at, { x: at.x + 100, y: at.y + 50 });
    await poll(async () => (await itemRows('선택')).map((r) => [r.pos_x, r.pos_y, r.user_pos_x, r.user_pos_y])).toEqual([
      [500, 550, 500, 550],
      [850, 550, 850, 550],
    ]);
  });

  test('a connection dragged between two cards becomes a dependency drawn as an edge', async () => {
    await openFolder('연결');
    const memo = await newMemo('메모', '내용');
    const other = await newMemo('다음', '내용');
    await moveTo(other, 700, 400);
    await poll(async () => (await itemRows('연결'))[1]!.pos_x).toBe(700);

    const port = (await (await page().$(`.board-card[data-card-id="${memo}"] .board-port.out`))!.boundingBox())!;
    const target = (await (await page().$(`.board-card[data-card-id="${other}"]`))!.boundingBox())!;
    await drag({ x: port.x + 6, y: port.y + 6 }, { x: target.x + 130, y: target.y + 50 });
    await poll(() => select('SELECT from_item_id, to_item_id FROM project_item_deps')).toEqual([{ from_item_id: memo, to_item_id: other }]);
    const edge = await page().waitForSelector('.board-edge-layer[data-dep-id] .board-edge');
    expect(await edge!.evaluate((path) => path.getAttribute('d'))).toMatch(/ L 693 445$/);
  });

  test('hiding a card takes the cards that depend on it along; restoring brings them back', async () => {
    // The folder of the previous test: "메모" leads to "다음".
    await openFolder('연결');
    const [memo] = await itemRows('연결');
    await page().click(`.board-card[data-card-id="${memo!.id}"] .board-card-menu-btn`);
    await page().click('.board-card-menu button[title="카드 숨기기 (연결된 메모 포함)"]');
    expect(await (await page().waitForSelector('.board-toast'))!.evaluate((el) => el.textContent)).toBe(
      "'메모' 카드가 숨김 처리되었습니다 (연결된 하위 카드 1개 포함)",
    );
    await poll(async () => (await itemRows('연결')).map((r) => r.hidden)).toEqual([1, 1]);
    await poll(() => page().$$eval('.board-card', (all) => all.length)).toBe(0);

    await page().click('.board-hidden-toggle');
    await page().click('.board-hidden-row button[title="보드로 복원"]');
    await poll(async () => (await itemRows('연결')).map((r) => r.hidden)).toEqual([0, 0]);
    await poll(() => page().$$eval('.board-card', (all) => all.length)).toBe(2);
  });

  test('arranging moves the cards but not their user positions; "사용자" puts them back', async () => {
    await openFolder('선택');
    const before = await itemRows('선택');
    await page().click('.board-topbar button[title="제목 가나다순으로 정렬"]');
    // By title: "둘" before "하나".
    await poll(async () => {
      const rows = await itemRows('선택');
      return rows[1]!.pos_x !== before[1]!.pos_x && (rows[1]!.pos_x as number) < (rows[0]!.pos_x as number);
    }).toBe(true);
    const arranged = await itemRows('선택');
    expect(arranged.map((r) => [r.user_pos_x, r.user_pos_y])).toEqual(before.map((r) => [r.user_pos_x, r.user_pos_y]));

    await page().click('.board-topbar button[title="사용자가 배치한 위치로 복원"]');
    await poll(async () => (await itemRows('선택')).map((r) => [r.pos_x, r.pos_y])).toEqual(before.map((r) => [r.user_pos_x, r.user_pos_y]));
  });

  test('Ctrl+wheel zooms at the pointer and the zoom is kept for the next start of the board', async () => {
    await openFolder('선택');
    const point = await screenPoint(600, 520);
    await page().mouse.move(point.x, point.y);
    await page().keyboard.down('Control');
    await page().mouse.wheel({ deltaY: -100 });
    await page().keyboard.up('Control');
    await poll(() => page().$eval('.board-zoom-label', (el) => el.textContent)).toBe('110%');
    const after = await screenPoint(600, 520);
    expect(Math.abs(after.x - point.x) + Math.abs(after.y - point.y)).toBeLessThan(2);

    await page().reload();
    await openFolder('선택');
    expect(await page().$eval('.board-zoom-label', (el) => el.textContent)).toBe('110%');
    await page().click('.board-zoom-label');
  });

  test('a card dropped on another folder in the sidebar moves there', async () => {
    await openFolder('받는 폴더');
    await openFolder('보드');
    // The to-do was made last, so it lies on top of the memo made at the same point.
    const todo = (await itemRows('보드')).find((r) => r.kind === 'todo')!;
    const target = await page().evaluate(() => {
      const row = [...document.querySelectorAll('.task-project-name')].find((el) => el.textContent === '받는 폴더')!;
      const box = row.getBoundingClientRect();
      return { x: box.left + 20, y: box.top + box.height / 2 };
    });
    const from = await grip(todo.id as number);
    await page().mouse.move(from.x, from.y);
    await page().mouse.down();
    await page().mouse.move(target.x, target.y, { steps: 12 });
    // The row under the cards is highlighted while they are held over it.
    expect(
      await page().evaluate(() =>
        [...document.querySelectorAll('.task-project-row.card-hover .task-project-name')].map((el) => el.textContent),
      ),
    ).toEqual(['받는 폴더']);
    await page().mouse.up();
    await poll(async () => (await itemRows('받는 폴더')).map((r) => r.id)).toEqual([todo.id]);
    await poll(() => page().$(`.board-card[data-card-id="${todo.id}"]`)).toBeNull();
  });
});

/** Chooses a folder in the open link picker. */
async function chooseFolder(name: string) {
  await page().$$eval(
    '.cross-link-folder',
    (all, wanted) => (all.find((el) => el.querySelector('.link-picker-folder-name')?.textContent === wanted) as HTMLElement).click(),
    name,
  );
}

describe('links across folders and generated to-dos', () => {
  test('a card of another folder picked from the link menu stands on the board with a dashed edge; a click on it opens its folder', async () => {
    await openFolder('저쪽 폴더');
    const far = await newMemo('저쪽 메모', '저쪽 내용');
    await openFolder('이쪽 폴더');
    const near = await newMemo('이쪽 메모', '이쪽 내용');
    await moveTo(near, 100, 100);

    const port = (await (await page().$(`.board-card[data-card-id="${near}"] .board-port.out`))!.boundingBox())!;
    const menuAt = await screenPoint(600, 400);
    await drag({ x: port.x + 6, y: port.y + 6 }, menuAt);
    await page().click('.board-link-menu button[title="다른 폴더의 카드와 연결"]');
    await page().waitForSelector('.cross-link-modal .cross-link-folder');
    const rows = await page().$$eval('.cross-link-folder', (all) => all.map((el) => el.textContent));
    // Every other folder with its card count; the current one is not offered.
    expect(rows).toContain('■저쪽 폴더1');
    expect(rows.some((row) => row?.includes('이쪽 폴더'))).toBe(false);
    await chooseFolder('저쪽 폴더');
    const choice = await page().waitForSelector('.cross-link-item');
    expect(await choice!.evaluate((el) => el.textContent)).toBe('저쪽 메모저쪽 내용');
    await choice!.click();

    await poll(() => select('SELECT from_item_id, to_item_id FROM cross_project_links')).toEqual([{ from_item_id: near, to_item_id: far }]);
    await poll(() => select('SELECT item_id, pos_x, pos_y FROM cross_link_positions')).toEqual([{ item_id: far, pos_x: 600, pos_y: 400 }]);
    const external = await page().waitForSelector(`.board-card.external[data-external-port="${far}"]`);
    expect(await external!.evaluate((el) => [(el as HTMLElement).style.left, (el as HTMLElement).style.top])).toEqual(['600px', '400px']);
    await page().waitForSelector('.board-edge-layer[data-cross-id] .board-edge');
    expect(await page().$eval(`.board-card[data-card-id="${near}"] .board-card-cross-badge`, (el) => el.textContent)).toBe('↗ 저쪽 폴더');

    // A second link to the same card is refused with the data API's message, and nothing new is drawn.
    await drag({ x: port.x + 6, y: port.y + 6 }, menuAt);
    await page().click('.board-link-menu button[title="다른 폴더의 카드와 연결"]');
    await page().waitForSelector('.cross-link-modal .cross-link-folder');
    await chooseFolder('저쪽 폴더');
    await page().waitForFunction(() => document.querySelector('.cross-link-modal')?.textContent?.includes('연결할 수 있는 카드가 없습니다'));
    await page().keyboard.press('Escape');
    await poll(() => page().$('.cross-link-modal')).toBeNull();

    const box = (await external!.boundingBox())!;
    await page().mouse.click(box.x + 120, box.y + 45);
    await page().waitForFunction(() => document.querySelector('.task-project-title')?.textContent === '저쪽 폴더', { timeout: 10_000 });
    await page().waitForSelector(`.board-editor[data-editor-id="${far}"]`);
    await page().click('.board-editor-close');
  });

  test('clipboard lines become a previewed to-do list, and "적용" makes a to-do card of them', async () => {
    await loadPageModule(page(), 'tests/e2e/aiEntry.ts', 'nilkAi');
    await page().evaluate(
      (url) => (window as unknown as { nilkAi: typeof import('./aiEntry') }).nilkAi.saveSettings({ ai_util_api_url: `${url}/v1`, ai_util_model: 'test/small', ai_util_api_key: 'sk-e2e' }),
      chat.url,
    );
    chat.script('todo', { content: '```json\n{"title": "장보기", "items": ["우유 사기", "빵 사기"]}\n```' });
    await openFolder('생성');
    // The card menu puts a memo's text on the system clipboard; Ctrl+T then hands it to the AI.
    const memo = await newMemo('목록', '우유\n빵');
    await page().click(`.board-card[data-card-id="${memo}"] .board-card-menu-btn`);
    await page().click('.board-card-menu button[title="내용을 클립보드로 복사"]');
    await poll(async () => (await invokeInPage(page(), 'plugin:clipboard-manager|read_text')).value).toBe('우유\n빵');
    await page().keyboard.down('Control');
    await page().keyboard.press('KeyT');
    await page().keyboard.up('Control');

    await page().waitForSelector('.todo-preview-items li');
    expect(await page().$eval('.todo-preview-title', (el) => (el as HTMLInputElement).value)).toBe('장보기');
    expect(await page().$$eval('.todo-preview-items li span', (all) => all.map((el) => el.textContent))).toEqual(['우유 사기', '빵 사기']);
    expect(String(chat.requestsOf('todo')[0]!.user)).toContain('우유\n빵');
    await page().click('.todo-preview-items li:nth-child(2) button[title="항목 삭제"]');
    await page().click('.todo-preview-actions button:last-child');
    await poll(async () => (await itemRows('생성')).filter((r) => r.kind === 'todo').map((r) => [r.title, r.content])).toEqual([
      ['장보기', '- [ ] 우유 사기'],
    ]);
    await page().waitForSelector('.board-card.todo');
    expect(await page().$('.todo-preview-modal')).toBeNull();
  });
});

describe('files dropped on the board', () => {
  test('two markdown files become two memos with their texts at the drop point; a CP949 text file is passed over with a notice', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'nilk-drop-'));
    try {
      const files = [join(dir, '첫째.md'), join(dir, '둘째.md'), join(dir, '옛날.txt')];
      writeFileSync(files[0]!, '# 첫 메모\n\n본문 하나\n');
      writeFileSync(files[1]!, '---\ntitle: 둘째 메모\ntags: [a]\n---\n본문 둘\n');
      writeFileSync(files[2]!, Buffer.from([0xc7, 0xd1, 0xb1, 0xdb]));
      await openFolder('드롭');
      const at = await screenPoint(500, 400);
      const cdp = await page().createCDPSession();
      const data = { items: [], files, dragOperationsMask: 1 };
      for (const type of ['dragEnter', 'dragOver', 'drop'] as const) {
        await cdp.send('Input.dispatchDragEvent', { type, x: at.x, y: at.y, data });
      }
      await cdp.detach();
      await poll(async () => (await itemRows('드롭')).map((r) => [r.title, r.content, r.pos_x, r.pos_y])).toEqual([
        ['첫 메모', '본문 하나', 500, 400],
        ['둘째 메모', '본문 둘', 528, 428],
      ]);
      expect(await (await page().waitForSelector('.board-import-notice'))!.evaluate((el) => el.textContent)).toBe(
        '노트 2개를 추가했습니다 · 1개 건너뜀 (UTF-8 텍스트가 아님)',
      );
      expect(await page().$$eval('.board-card .board-card-title', (all) => all.map((el) => el.textContent))).toEqual(['첫 메모', '둘째 메모']);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('printing and image export', () => {
  /** Visible top-level windows whose name matches, by id (the dialogs the shell opens). */
  const windows = (name: string) => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--name', name], { env: { ...process.env, DISPLAY: app.display }, timeout: 10_000 })
        .toString()
        .split('\n')
        .filter(Boolean);
    } catch {
      return [];
    }
  };
  const keys = (...args: string[]) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: app.display }, timeout: 15_000 });

  test('a memo saved as an image lands, as a PNG 1440 pixels wide, where the save dialog pointed; printing opens the print dialog', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'nilk-shot-'));
    try {
      await openFolder('내보내기');
      const id = await newMemo('a/b: 사진', '본문 **굵게**');
      await page().click(`.board-card[data-card-id="${id}"] .board-card-title`);
      await page().waitForSelector('.board-editor-menu-btn');
      await page().click('.board-editor-menu-btn');
      await page().click('.board-editor-menu button[title="제목과 본문을 PNG 이미지로 저장"]');

      // The shell's save dialog (in Korean), offered the title's file name: another path is typed into it.
      await poll(async () => windows('^다른 이름으로 저장$').length).toBeGreaterThan(0);
      const target = join(dir, 'memo.png');
      keys('key', '--clearmodifiers', 'ctrl+a');
      keys('type', '--delay', '20', target);
      keys('key', 'Return');
      await poll(async () => existsSync(target)).toBe(true);
      const png = readFileSync(target);
      expect(png.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
      expect(png.readUInt32BE(16)).toBe(1440);
      expect(png.readUInt32BE(20)).toBeGreaterThan(100);
      expect(await page().$('.board-editor-message')).toBeNull();

      // Printing: only the memo's layout is there for the print, and the shell's print dialog opens.
      await page().click('.board-editor-menu-btn');
      await page().click('.board-editor-menu button[title="제목과 본문을 시스템 인쇄 대화상자로 인쇄"]');
      expect(await (await page().waitForSelector('.note-print-area h1'))!.evaluate((el) => el.textContent)).toBe('a/b: 사진');
      await poll(async () => windows('^인쇄$').length).toBeGreaterThan(0);
      keys('key', 'Escape');
      await poll(async () => windows('^인쇄$').length).toBe(0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('the card editor: dates, the head and the chat button', () => {
  const DATE_NOT_TAKEN = '날짜를 연·월·일까지 모두 입력해야 바뀝니다 — 이전 날짜로 되돌렸습니다';
  const dueValue = () => page().$eval('.board-editor.todo .board-editor-due input', (el) => (el as HTMLInputElement).value);
  const storedDue = async (id: number) => (await select('SELECT due_date FROM project_items WHERE id = ?', [id]))[0]!.due_date;

  /** Clicks the date field's year (its first part, as the Korean locale orders them) and types. */
  async function typeIntoDue(keys: string) {
    const box = (await (await page().$('.board-editor.todo .board-editor-due input'))!.boundingBox())!;
    await page().mouse.click(box.x + 8, box.y + box.height / 2);
    await page().keyboard.type(keys);
  }
  /** Leaves the date field, which hands its date on. */
  const leaveDue = () => page().click('.board-editor.todo .board-editor-new-entry');

  async function newTodo(entry: string): Promise<number> {
    await page().click('.board-topbar button[title="새 할 일 카드 추가"]');
    const editor = await page().waitForSelector('.board-editor.todo');
    await page().waitForFunction(() => document.activeElement?.classList.contains('board-editor-new-entry'));
    await page().keyboard.type(entry);
    await page().keyboard.press('Enter');
    return Number(await editor!.evaluate((el) => el.getAttribute('data-editor-id')));
  }

  test('typed digits fill a four-digit year, the month and the day; a half-typed date is not taken and the editor says why', async () => {
    await openFolder('날짜');
    const id = await newTodo('발표 자료');
    const [{ uid }] = await select('SELECT uid FROM project_items WHERE id = ?', [id]);

    // Half typed into the empty field: nothing is stored, and the user is told.
    await typeIntoDue('2027');
    await leaveDue();
    await poll(() => page().$eval('.board-editor-message', (el) => el.textContent)).toBe(DATE_NOT_TAKEN);
    expect(await dueValue()).toBe('');

    // As a Korean user types a date: year, month and day as one run of digits.
    await typeIntoDue('20261215');
    expect(await dueValue()).toBe('2026-12-15');
    await leaveDue();
    await poll(() => storedDue(id)).toBe('2026-12-15');
    // Typed over the stored date, as the fault showed it ("202701-10-15" was stored).
    await typeIntoDue('20270110');
    await leaveDue();
    await poll(() => storedDue(id)).toBe('2027-01-10');
    await poll(async () => vaultText(String(uid))).toMatch(/^due: "?2027-01-10"?$/m);

    // A part cleared and left so: the stored date comes back into the field.
    await typeIntoDue('');
    await page().keyboard.press('Tab');   // to the month
    await page().keyboard.press('Backspace');
    await leaveDue();
    expect(await dueValue()).toBe('2027-01-10');
    expect(await storedDue(id)).toBe('2027-01-10');
    await page().click('.board-editor-close');
    await page().waitForSelector('.board-editor', { hidden: true });
  });

  describe('the due date as typed, cleared and picked', () => {
    let todo: number | undefined;
    const driver: DateFieldDriver = {
      get page() {
        return page();
      },
      field: '.board-editor.todo .board-editor-due input',
      stored: async () => (await storedDue(todo!)) as string | null,
      refusal: () => page().evaluate(() => document.querySelector('.board-editor-message')?.textContent ?? null),
      leave: leaveDue,
    };

    test.each(DATE_CASES)('$name', async (dateCase) => {
      if (todo === undefined) {
        await openFolder('마감 표');
        todo = await newTodo('보고서');
      } else {
        await page().click(`.board-card[data-card-id="${todo}"] .board-card-head`);
      }
      await page().waitForSelector('.board-editor.todo');
      try {
        await runDateCase(driver, dateCase);
      } finally {
        await page().click('.board-editor-close');
        await page().waitForSelector('.board-editor', { hidden: true });
      }
    });
  });

  /** The head's title and buttons as drawn, and each button's width with room to spare. */
  const headLayout = () =>
    page().$eval('.board-editor-head', (head) => {
      const box = (el: Element) => el.getBoundingClientRect().toJSON() as DOMRect;
      const title = head.querySelector<HTMLInputElement>('.board-editor-title')!;
      const buttons = [...head.querySelectorAll<HTMLElement>(':scope > button')];
      const drawn = buttons.map((button) => ({ text: button.textContent || button.title, ...box(button) }));
      const room = (head as HTMLElement).style.width;
      (head as HTMLElement).style.width = '3000px';
      const natural = buttons.map((button) => button.getBoundingClientRect().width);
      (head as HTMLElement).style.width = room;
      return { head: box(head), title: { ...box(title), fits: title.scrollWidth <= title.clientWidth }, drawn, natural };
    });

  test('a long title shows whole in the head, whose buttons keep their size, in the floating and the full-screen editor', async () => {
    await openFolder('제목 폭');
    await page().click('.board-topbar button[title="새 메모 카드 추가"]');
    await page().waitForFunction(() => document.activeElement?.classList.contains('board-editor-title'));
    await page().keyboard.type('발표 준비 자료 정리 및 공유 계획');
    for (const mode of ['floating', 'full-screen']) {
      if (mode === 'full-screen') {
        await page().click('button[title^="목록 보기"]');
        await page().waitForSelector('.board-editor.fullscreen .board-editor-title');
      }
      const { head, title, drawn, natural } = await headLayout();
      expect(title.fits, mode).toBe(true);
      expect(title.width, mode).toBeGreaterThan(200);
      expect(drawn.map((button) => button.width), mode).toEqual(natural);
      for (const button of drawn) {
        expect(button.left, button.text).toBeGreaterThanOrEqual(head.left);
        expect(button.right, button.text).toBeLessThanOrEqual(head.right);
        const overlapsTitle = button.left < title.right && title.left < button.right && button.top < title.bottom && title.top < button.bottom;
        expect(overlapsTitle, button.text).toBe(false);
      }
    }
    await page().focus('.board-editor.fullscreen .board-editor-title');
    await page().keyboard.press('Escape');
    await page().waitForSelector('.board-editor.fullscreen', { hidden: true });
    await page().click('.board-editor-close');
    await page().waitForSelector('.board-editor', { hidden: true });
  });

  test('nothing lies over an editor: one opened at the bottom right of the view, and the full-screen memo and to-do', async () => {
    await openFolder('채팅 버튼');
    await page().click('button[title="100%로 재설정"]');   // canvas points are screen points from here
    await newTodo('할 일 하나');
    await page().click('.board-editor-close');
    const memo = await newMemo('구석', '첫 줄');
    const region = await page().$eval('.board-scroll', (el) => ({ x: el.scrollLeft, y: el.scrollTop, w: el.clientWidth, h: el.clientHeight }));
    // The memo goes to the visible region's bottom-right corner, under the chat button; its editor opens there.
    await moveTo(memo, region.x + region.w - 270, region.y + region.h - 100);
    await page().click(`.board-card[data-card-id="${memo}"] .board-card-title`);
    await page().waitForSelector(`.board-editor[data-editor-id="${memo}"] .cm-line`);
    // Lines long enough to reach the editor's right edge, down past its bottom.
    await page().click('.board-editor .cm-content');
    for (let line = 2; line <= 45; line++) {
      await page().keyboard.press('Enter');
      await page().keyboard.sendCharacter(`${line}번째 줄의 긴 문장이 편집기의 오른쪽 끝까지 닿도록 이어집니다`);
    }
    expect(await coveredParts(page(), '.board-editor')).toEqual([]);
    await page().click('.board-editor-close');

    // Full-screen from an editor that floated mid-board: what stood beside it must not stay over the text.
    await moveTo(memo, region.x + 200, region.y + 60);
    await page().click(`.board-card[data-card-id="${memo}"] .board-card-title`);
    await page().waitForSelector(`.board-editor[data-editor-id="${memo}"] .cm-line`);
    await page().click('button[title^="목록 보기"]');
    await page().waitForSelector('.board-editor.fullscreen.memo .cm-line');
    expect(await coveredParts(page(), '.board-editor.fullscreen')).toEqual([]);
    await page().click('.board-file-row:not(.active)');
    await page().waitForSelector('.board-editor.fullscreen.todo');
    expect(await coveredParts(page(), '.board-editor.fullscreen')).toEqual([]);
    await page().focus('.board-editor.fullscreen .board-editor-new-entry');
    await page().keyboard.press('Escape');
    await page().waitForSelector('.board-editor.fullscreen', { hidden: true });
    await page().click('.board-editor-close');
  });
});

describe('keys that come before the board', () => {
  test("Ctrl+N pressed while a new folder's board is still loading makes its memo once the board is there", async () => {
    const cdp = await page().createCDPSession();
    const held: string[] = [];
    cdp.on('Fetch.requestPaused', (event: { requestId: string }) => held.push(event.requestId));
    // The board's script is held back, as a slow first load would be.
    await cdp.send('Fetch.enable', { patterns: [{ urlPattern: '*FolderBoard*' }] });
    try {
      await page().reload();
      await page().waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
      await page().type('.task-project-add input', '단축키');
      await page().keyboard.press('Enter');
      await page().waitForSelector('.task-main[data-view="folder"]');
      await poll(async () => held.length).toBeGreaterThan(0);
      expect(await page().$('.board-scroll')).toBeNull();
      const main = (await (await page().$('.task-main'))!.boundingBox())!;
      await page().mouse.click(main.x + main.width / 2, main.y + main.height / 2);
      await page().keyboard.down('Control');
      await page().keyboard.press('KeyN');
      await page().keyboard.up('Control');
      for (const requestId of held) await cdp.send('Fetch.continueRequest', { requestId });
      await page().waitForSelector('.board-editor.memo');
      expect((await itemRows('단축키')).map((row) => row.kind)).toEqual(['memo']);
    } finally {
      await cdp.send('Fetch.disable');
      await cdp.detach();
    }
    await page().click('.board-editor-close');
  });
});

describe('quitting', () => {
  test('quitting the program stores what open editors hold: a typed due date, a typed entry, a memo title', async () => {
    await openFolder('종료');
    await page().click('.board-topbar button[title="새 할 일 카드 추가"]');
    await page().waitForSelector('.board-editor-new-entry');
    await page().keyboard.type('우유 사기');
    await page().$eval('.board-editor-due input', (input) => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(input, '2025-03-15');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page().click('.board-topbar button[title="새 메모 카드 추가"]');
    await page().waitForFunction(() => document.activeElement?.classList.contains('board-editor-title'));
    await page().keyboard.type('끝');
    expect(await page().$$('.board-editor')).toHaveLength(2);

    // SIGTERM, as the session ending does: the window closes as it would for the user.
    const home = app.home;
    await app.stop();
    app = await launchApp({ home });
    await page().waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
    const rows = await select(
      `SELECT i.kind, i.title, i.content, i.due_date FROM project_items i JOIN projects p ON p.id = i.project_id
        WHERE p.name = '종료' ORDER BY i.id`,
    );
    expect(rows).toEqual([
      { kind: 'todo', title: '', content: '- [ ] 우유 사기', due_date: '2025-03-15' },
      { kind: 'memo', title: '끝', content: '', due_date: null },
    ]);
  });
});
