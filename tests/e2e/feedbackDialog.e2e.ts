// The feature-request dialog over a real folder board: its screen inspector
// names the board's areas with a card editor, its menus, the previews and
// the panels open (the dialog and the inspector are opened by clicks that
// press nothing on the page, which would close the menus beneath), and the
// keyboard focus keeps to the dialog while it is open.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import * as pointer from './boardPointer';
import { launchDesktopApp, type RunningApp } from './harness';
import { openFolder } from './openFolder';
import { pageSql } from './pageSql';

let app: RunningApp;
const page = (): Page => app.page;

beforeAll(async () => {
  app = await launchDesktopApp();
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

function poll<T>(read: () => Promise<T>) {
  return expect.poll(read, { timeout: 10_000 });
}

/** A click through the DOM alone: no pointer press that an open menu would take for a press outside it. */
async function quietClick(selector: string): Promise<void> {
  await page().waitForSelector(selector);
  await page().$eval(selector, (element) => (element as HTMLElement).click());
}

/**
 * Opens the inspector, points at the middle of each element (or the given
 * point inside it) and answers the names shown; then back to the page.
 */
async function namesOf(targets: readonly (string | { selector: string; dx: number; dy: number })[]): Promise<string[]> {
  await quietClick('.task-header-settings[title="기능 추가·수정 요청하기"]');
  await quietClick('.feedback-icon-btn[title="화면 영역 이름 찾기"]');
  await page().waitForSelector('.ui-inspector-layer');
  const names: string[] = [];
  for (const target of targets) {
    const selector = typeof target === 'string' ? target : target.selector;
    const box = (await (await page().waitForSelector(selector))!.boundingBox())!;
    const at = typeof target === 'string' ? { x: box.x + box.width / 2, y: box.y + box.height / 2 } : { x: box.x + target.dx, y: box.y + target.dy };
    await page().mouse.move(at.x, at.y);
    // The label follows the pointer at the next frame; the box is that of the innermost named element.
    const shown = await page().waitForFunction(
      (x, y) => {
        const tag = document.querySelector('.ui-inspector-tag');
        const box = document.querySelector('.ui-inspector-box')?.getBoundingClientRect();
        return tag && box && box.left <= x && x <= box.right && box.top <= y && y <= box.bottom ? tag.textContent : null;
      },
      { timeout: 10_000 },
      at.x,
      at.y,
    );
    names.push((await shown.jsonValue()) as string);
    await page().mouse.move(1, 1);
  }
  await quietClick('.ui-inspector-hint button');
  await page().waitForSelector('.ui-inspector-layer', { hidden: true });
  await quietClick('.feedback-icon-btn[title="닫기"]');
  await page().waitForSelector('.feedback-dialog', { hidden: true });
  return names;
}

/** Left of where new cards and editors open. */
const EMPTY_CANVAS = { selector: '.board-scroll', dx: 30, dy: 600 };

async function pressEmptyCanvas(): Promise<void> {
  const box = (await (await page().$(EMPTY_CANVAS.selector))!.boundingBox())!;
  await page().mouse.click(box.x + EMPTY_CANVAS.dx, box.y + EMPTY_CANVAS.dy);
}

const BOARD = '본문 영역 › 보드';
const CANVAS = `${BOARD} › 캔버스`;
const TOP_BAR = `${BOARD} › 보드 상단 툴바`;

test('the inspector names the board, its editor, menus, previews and panels', async () => {
  await openFolder(page(), '화면');

  // A to-do on the canvas, and the link menu of a connection dragged from it into the empty canvas.
  await page().click('.board-topbar button[title="새 할 일 카드 추가"]');
  await page().waitForFunction(() => document.activeElement?.classList.contains('board-editor-new-entry'));
  await page().keyboard.type('숨길 일');
  await page().keyboard.press('Escape');
  const todo = await page().waitForSelector('.board-card.todo');
  const port = (await (await todo!.$('.board-port.out'))!.boundingBox())!;
  const from = { x: port.x + port.width / 2, y: port.y + port.height / 2 };
  await pointer.drag(page(), from, { x: from.x + 200, y: from.y + 150 });
  await page().waitForSelector('.board-link-menu');
  expect(await namesOf(['.board-link-menu', '.board-card.todo .board-card-checklist'])).toEqual([
    `${CANVAS} › 카드 연결 메뉴`,
    `${CANVAS} › 할 일 카드`,
  ]);
  await pressEmptyCanvas();
  await poll(() => page().$('.board-link-menu')).toBeNull();

  // Hidden, the to-do is counted on the top bar's first button.
  await page().click('.board-card.todo .board-card-menu-btn');
  await page().click('.board-card-menu button[title="카드 숨기기 (연결된 메모 포함)"]');
  await page().waitForSelector('.board-topbar button[title="숨긴 완료 목록 보기"]');

  // A memo open in its editor, with the live-search panel opened beside it.
  await page().click('.board-topbar button[title="새 메모 카드 추가"]');
  await page().waitForFunction(() => document.activeElement?.classList.contains('board-editor-title'));
  await page().keyboard.type('검사 메모');
  await page().click('.board-editor .cm-content');
  await page().keyboard.type('첫 줄 본문입니다');
  await page().waitForSelector('.live-search-host');
  await page().click('.live-search-collapse[title="실시간 검색 패널 펼치기"]');
  await page().waitForFunction(() => document.querySelector('.live-search-host')!.getBoundingClientRect().width >= 320);
  expect(
    await namesOf([
      '.board-editor .cm-content',
      '.board-topbar button[title="숨긴 완료 목록 보기"]',
      '.board-topbar button[title="새 메모 카드 추가"]',
      '.board-topbar button[title="새 할 일 카드 추가"]',
      '.board-topbar .board-voice-btn',
      '.board-topbar button[title="100%로 재설정"]',
      '.live-search-panel',
      EMPTY_CANVAS,
    ]),
  ).toEqual([
    `${CANVAS} › 카드 편집 창`,
    `${TOP_BAR} › 완료 카드 버튼`,
    `${TOP_BAR} › 메모 추가 버튼`,
    `${TOP_BAR} › 할 일 추가 버튼`,
    `${TOP_BAR} › 음성 메모 버튼`,
    `${TOP_BAR} › 줌 컨트롤`,
    `${CANVAS} › 실시간 검색 패널`,
    CANVAS,
  ]);

  // The menu of a right click on selected text.
  await page().click('.board-editor .cm-content');
  await page().keyboard.press('End');
  await page().keyboard.down('Shift');
  await page().keyboard.press('Home');
  await page().keyboard.up('Shift');
  const line = (await (await page().$('.board-editor .cm-line'))!.boundingBox())!;
  await page().mouse.click(line.x + 6, line.y + line.height / 2, { button: 'right' });
  await page().waitForSelector('.board-editor-menu');
  expect(await namesOf(['.board-editor-menu'])).toEqual(['선택 카드 메뉴']);
  await page().click('.board-editor-title');
  await poll(() => page().$('.board-editor-menu')).toBeNull();

  // The preview of to-dos made from the memo (no AI is set up, so it shows its error).
  await page().click('.board-editor button[title^="메모 내용으로 할 일 카드를 만들어"]');
  await page().waitForSelector('.todo-preview-error');
  expect(await namesOf(['.todo-preview-error'])).toEqual(['할일 생성 미리보기']);
  await page().click('.todo-preview-head button');
  await poll(() => page().$('.todo-preview-modal')).toBeNull();

  // The memo in the full-screen list mode, beside the folder's file list.
  await page().click('.board-topbar button[title^="목록 보기"]');
  await page().waitForSelector('.board-editor.fullscreen');
  expect(await namesOf(['.board-editor.fullscreen .cm-content', '.board-file-list'])).toEqual([
    `${CANVAS} › 전체 화면 편집 창`,
    `${BOARD} › 왼쪽 파일 목록`,
  ]);
  await page().click('.board-topbar button[title^="카드 보기"]');
  await page().click('.board-editor-close');
  const memo = Number(await (await page().waitForSelector('.board-card.memo'))!.evaluate((el) => el.getAttribute('data-card-id')));

  // A stored search card of the memo, searched in detail from the live-search panel.
  await pageSql(page(), 'execute', "INSERT INTO project_item_search_cards (item_id, keyword, title, summary, query) VALUES (?, '본문', '본문', '요약', '본문')", [memo]);
  await openFolder(page(), '다른 폴더');
  await openFolder(page(), '화면');
  await page().click('.board-card.memo .board-card-title');
  await quietClick('.meeting-card-actions button');
  await page().waitForSelector('.search-detail-modal');
  expect(await namesOf(['.search-detail-head'])).toEqual(['검색 카드 상세보기']);
  await page().keyboard.press('Escape');
  await poll(() => page().$('.search-detail-modal')).toBeNull();

  // The chat panel with its list of earlier conversations.
  await page().click('.task-chat-fab');
  await page().waitForSelector('.task-chat-panel');
  expect(await namesOf(['.task-chat-conversations', '.task-chat-fab'])).toEqual(['AI 채팅 › 이전 대화 목록', 'AI 채팅 버튼']);
});

test('Tab and Shift+Tab keep to the feedback dialog; closing it gives the focus back to its button', async () => {
  await page().click('.task-header-settings[title="기능 추가·수정 요청하기"]');
  await page().waitForFunction(() => document.activeElement?.classList.contains('feedback-text'));
  await page().keyboard.type('탭 확인');
  const press = async (key: 'Tab' | 'Shift+Tab') => {
    if (key === 'Shift+Tab') await page().keyboard.down('Shift');
    await page().keyboard.press('Tab');
    if (key === 'Shift+Tab') await page().keyboard.up('Shift');
    return page().evaluate(() => {
      const focused = document.activeElement!;
      const name = focused.getAttribute('title') ?? (focused.tagName === 'TEXTAREA' ? '글' : focused.textContent!.trim());
      return focused.closest('.feedback-dialog') ? name : `밖: ${name}`;
    });
  };
  const forward: string[] = [];
  for (let i = 0; i < 5; i++) forward.push(await press('Tab'));
  expect(forward).toEqual(['보내기', '화면 영역 이름 찾기', '닫기', '글', '보내기']);
  const back: string[] = [];
  for (let i = 0; i < 5; i++) back.push(await press('Shift+Tab'));
  expect(back).toEqual(['글', '닫기', '화면 영역 이름 찾기', '보내기', '글']);

  await page().keyboard.press('Escape');
  await page().waitForSelector('.feedback-dialog', { hidden: true });
  expect(await page().evaluate(() => document.activeElement?.getAttribute('title'))).toBe('기능 추가·수정 요청하기');
});
