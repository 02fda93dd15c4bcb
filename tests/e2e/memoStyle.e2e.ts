// A memo's own <style> in the real program: on the board, in the card
// editor's table preview and against a table of hostile style sheets, its
// rules reach only the memo's own rendered elements.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { grip } from './boardPointer';
import { invokeInPage, launchDesktopApp, type RunningApp } from './harness';
import { openFolder } from './openFolder';
import { loadPageModule } from './pageModule';
import type * as Entry from './memoStyleEntry';

declare global {
  interface Window {
    nilkMemoStyle?: typeof Entry;
  }
}

let app: RunningApp;
const page = (): Page => app.page;
const DB = 'sqlite:corvik-note.db';
const MARK = 'rgb(1, 2, 3)';

beforeAll(async () => {
  app = await launchDesktopApp();
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

async function sql(command: 'select' | 'execute', query: string, values: unknown[] = []) {
  const answer = await invokeInPage(page(), `plugin:sql|${command}`, { db: DB, query, values });
  if (!answer.ok) throw new Error(String(answer.error));
  return answer.value as Record<string, unknown>[];
}

/** Memos written straight into the database, as a sync from another device leaves them. */
async function addMemos(folder: string, memos: { title: string; content: string; x: number }[]): Promise<number[]> {
  const [{ id: folderId }] = await sql('select', 'SELECT id FROM projects WHERE name = ?', [folder]);
  const ids: number[] = [];
  for (const [i, memo] of memos.entries()) {
    await sql(
      'execute',
      `INSERT INTO project_items (uid, project_id, kind, title, content, pos_x, pos_y, sort_order) VALUES (?, ?, 'memo', ?, ?, ?, 80, ?)`,
      [`5c0fe0000000000${i}`, folderId, memo.title, memo.content, memo.x, i],
    );
    const [{ id }] = await sql('select', 'SELECT id FROM project_items WHERE uid = ?', [`5c0fe0000000000${i}`]);
    ids.push(id as number);
  }
  return ids;
}

const HOSTILE = `첫 줄\n\n<style>body { display: none; } .board-card { visibility: hidden; } p { color: ${MARK}; }</style>`;
const TABLE = `| 열 |\n|---|\n| <style>.board-editor, .board-card { display: none; } td { color: ${MARK}; }</style>칸 |\n\n끝 줄`;

describe('memo styles in the real program', () => {
  // These run first, while no memo of the board is on the page (and before it reloads).
  test('hostile style sheets in the web engine reach only the memo they are in', async () => {
    await loadPageModule(page(), 'tests/e2e/memoStyleEntry.ts', 'nilkMemoStyle');
    const results = await page().evaluate(() => {
      const { HOSTILE_STYLES, OUTSIDE_MARKUP, outsideLooks, renderMarkdown } = window.nilkMemoStyle!;
      return HOSTILE_STYLES.map(({ name, css, inside }) => {
        const fixture = document.body.appendChild(document.createElement('div'));
        fixture.innerHTML = OUTSIDE_MARKUP;
        const before = outsideLooks(document);
        const memo = document.getElementById('memo')!;
        memo.innerHTML = renderMarkdown(`본문 <b>굵게</b> <i>기울임</i>\n\n<style>${css}</style>`);
        const after = outsideLooks(document);
        const changed = Object.keys(before).filter((key) => before[key] !== after[key]);
        const insideValue = inside ? getComputedStyle(memo.querySelector(inside.selector)!).getPropertyValue(inside.property) : undefined;
        fixture.remove();
        return { name, changed, inside: insideValue, expected: inside?.value };
      });
    });
    expect(results.map(({ name, changed, inside }) => ({ name, changed, inside }))).toEqual(
      results.map(({ name, expected }) => ({ name, changed: [], inside: expected })),
    );
  });

  test("a font face named like one of the page's fonts is renamed for the memo", async () => {
    const fonts = await page().evaluate(() => {
      const memo = document.body.appendChild(document.createElement('div'));
      memo.innerHTML = window.nilkMemoStyle!.renderMarkdown(
        "<b>굵게</b>\n\n<style>@font-face { font-family: 'Noto Sans KR'; src: local('DejaVu Serif'); }</style>\n\n<style>b { font: 12px 'Noto Sans KR', serif; }</style>",
      );
      const families = [...document.fonts].map((face) => face.family.replace(/^["']|["']$/g, ''));
      const used = getComputedStyle(memo.querySelector('b')!).fontFamily;
      memo.remove();
      return { families, used };
    });
    expect(fonts.families).not.toContain('Noto Sans KR');
    expect(fonts.families).toContainEqual(expect.stringMatching(/^memo-\d+-Noto Sans KR$/));
    expect(fonts.used).toMatch(/^"memo-\d+-Noto Sans KR", serif$/);
  });

  test('a style text that the engine unescapes into "</style>" cannot end its element', async () => {
    const parsed = await page().evaluate(() => {
      const host = document.createElement('div');
      host.innerHTML = window.nilkMemoStyle!.renderMarkdown('a\n\n<style>p::after { content: "\\3c /style\\3e \\3c img src=x\\3e "; }</style>');
      return { images: host.querySelectorAll('img').length, styles: host.querySelectorAll('style').length };
    });
    expect(parsed).toEqual({ images: 0, styles: 1 });
  });

  test('a hostile memo leaves the board, its own card and the other cards visible, and styles its own text', async () => {
    await openFolder(page(), '스타일');
    const [hostile, plain, table] = await addMemos('스타일', [
      { title: '스타일 메모', content: HOSTILE, x: 40 },
      { title: '보통 메모', content: '다른 카드의 글', x: 340 },
      { title: '표 메모', content: TABLE, x: 640 },
    ]);
    await page().reload();
    await page().waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
    await openFolder(page(), '스타일');
    await page().waitForSelector(`.board-card[data-card-id="${table}"] td`);

    const looks = await page().evaluate(
      (ids) => {
        const look = (element: Element | null) => {
          const style = getComputedStyle(element!);
          return `${style.display} ${style.visibility} ${style.color}`;
        };
        const card = (id: number) => document.querySelector(`.board-card[data-card-id="${id}"]`);
        return {
          body: getComputedStyle(document.body).display,
          board: getComputedStyle(document.querySelector('.board-scroll')!).visibility,
          cards: ids.map((id) => getComputedStyle(card(id)!).visibility),
          hostileText: look(card(ids[0]!)!.querySelector('.board-card-content p')),
          plainText: look(card(ids[1]!)!.querySelector('.board-card-content p')),
          tableCell: look(card(ids[2]!)!.querySelector('.board-card-content td')),
          tableCard: getComputedStyle(card(ids[2]!)!).display,
        };
      },
      [hostile!, plain!, table!],
    );
    expect(looks.body).not.toBe('none');
    expect(looks.board).toBe('visible');
    expect(looks.cards).toEqual(['visible', 'visible', 'visible']);
    expect(looks.hostileText).toMatch(new RegExp(`^block visible ${MARK.replace(/[()]/g, '\\$&')}$`));
    expect(looks.plainText).not.toContain(MARK);
    expect(looks.tableCell).toContain(MARK);
    expect(looks.tableCard).not.toBe('none');

    // The card editor shows the table rendered while the cursor is elsewhere.
    const at = await grip(page(), table!);
    await page().mouse.click(at.x, at.y);
    await page().waitForSelector(`.board-editor[data-editor-id="${table}"] .cm-md-table td`);
    const editor = await page().$eval(`.board-editor[data-editor-id="${table}"]`, (el) => ({
      display: getComputedStyle(el).display,
      cell: getComputedStyle(el.querySelector('.cm-md-table td')!).color,
    }));
    expect(editor.display).not.toBe('none');
    expect(editor.cell).toBe(MARK);
    await page().keyboard.press('Escape');
  });
});
