// The mobile layout in the real program, forced by its local-storage switch
// and shown at a phone's size: the tabs and the stack that the platform's back
// pops, folders and notes, a to-do's checklist and dates, autosave reaching the database
// and the vault file, a fresh note deleted or kept on leaving, a pasted photo
// kept when the note is left during its upload, nothing over the editors, the search
// against the fake chat server, the settings, and deletions that wait for an
// explicit yes. One start covers the checks.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { ElementHandle, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startChatServer, type ChatServer } from '../fakes/chatServer';
import { coveredParts } from './covered';
import { DATE_CASES, runDateCase, type DateFieldDriver } from './dateFieldCases';
import { invokeInPage, launchApp, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';

type AiModule = typeof import('./aiEntry');
declare global {
  interface Window {
    nilkAi: AiModule;
    confirmAnswers: unknown[];
    confirmAsked: string[];
  }
}

let app: RunningApp;
let chat: ChatServer;
const page = (): Page => app.page;
const poll = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 10_000 });

async function sql<T>(query: string, values: unknown[] = []): Promise<T[]> {
  const answer = await invokeInPage(page(), 'plugin:sql|select', { db: 'sqlite:corvik-note.db', query, values });
  if (!answer.ok) throw new Error(String(answer.error));
  return answer.value as T[];
}

function vaultFilesHolding(text: string): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith('.md') && readFileSync(path, 'utf8').includes(text)) found.push(path);
    }
  };
  walk(join(app.dataDir, 'vault'));
  return found;
}

async function withText(selector: string, text: string): Promise<ElementHandle<Element>> {
  const handle = await page().waitForFunction(
    (css, wanted) => [...document.querySelectorAll(css)].find((el) => el.textContent?.includes(wanted)),
    { timeout: 10_000 },
    selector,
    text,
  );
  return handle as ElementHandle<Element>;
}

const shown = '.m-screen:not([hidden])';
const title = () => page().$eval(`${shown} .m-header-title`, (el) => el.textContent);
const tabBarShown = async () => (await page().$('.m-tabbar')) !== null;
const platformBack = () => page().evaluate(() => history.back());

async function typeInto(selector: string, text: string) {
  await page().waitForSelector(selector, { timeout: 10_000 });
  await page().type(selector, text);
}

beforeAll(async () => {
  chat = await startChatServer({ apiKey: 'sk-e2e' });
  app = await launchApp();
  await page().waitForSelector('.task-main', { timeout: 30_000 });
  await page().evaluate(() => localStorage.setItem('zq_force_mobile', '1'));
  await page().setViewport({ width: 390, height: 760, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  await page().reload();
  await page().waitForSelector('.mobile-app .m-tabbar', { timeout: 30_000 });
  await loadPageModule(page(), 'tests/e2e/aiEntry.ts', 'nilkAi');
  await page().evaluate(
    (url) =>
      window.nilkAi.saveSettings({
        ai_util_api_url: `${url}/v1`,
        ai_util_model: 'test/small',
        ai_util_api_key: 'sk-e2e',
        ai_chat_api_url: `${url}/v1`,
        ai_chat_model: 'test/small',
        ai_chat_api_key: 'sk-e2e',
      }),
    chat.url,
  );
  // The native dialog cannot be clicked from here: stand in for the user's answers, in turn.
  await page().evaluate(() => {
    window.confirmAsked = [];
    window.confirmAnswers = [];
    window.confirm = ((message: string) => {
      window.confirmAsked.push(message);
      return Promise.resolve(window.confirmAnswers.shift()) as unknown as boolean;
    }) as typeof window.confirm;
  });
}, 90_000);

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await chat?.close();
});

test('the forced mobile layout at a phone size: tabs, folders, a to-do, autosave, back, fresh notes, a photo', async () => {
  expect(await page().$('.desktop-app')).toBeNull();
  expect(await page().$$eval('.m-tab', (tabs) => tabs.map((tab) => tab.textContent))).toEqual(['홈', '폴더', '검색', '채팅', '설정']);
  expect(await title()).toBe('Nilk Note');
  const height = await page().evaluate(() => document.documentElement.style.getPropertyValue('--app-height'));
  expect(height).toBe(`${await page().evaluate(() => Math.round(window.visualViewport!.height))}px`);

  // A folder from the add line.
  await page().click('.m-tab[data-tab="folders"]');
  await poll(title).toBe('폴더');
  await withText(`${shown} .m-empty`, '폴더가 없습니다');
  await page().click(`${shown} [title="폴더 추가"]`);
  await typeInto(`${shown} .m-add-line input`, '장보기');
  await page().keyboard.press('Enter');
  await (await withText(`${shown} .m-folder-row`, '장보기')).click();
  await poll(title).toBe('장보기');
  expect(await tabBarShown()).toBe(false);

  // A to-do: title, two entries, ticking both completes it at once.
  await page().click(`${shown} [title="할일 추가"]`);
  await poll(title).toBe('할일');
  await typeInto(`${shown} .m-note-title`, '마트');
  for (const entry of ['우유', '빵']) {
    await page().type(`${shown} .m-check-add input`, entry);
    await page().keyboard.press('Enter');
  }
  const boxes = async () => page().$$(`${shown} .m-check-box`);
  await (await boxes())[0]!.click();
  await (await boxes())[1]!.click();
  const [todo] = await sql<{ id: number }>("SELECT id FROM project_items WHERE kind = 'todo'");
  await poll(async () => (await sql<{ completed: number }>('SELECT completed FROM project_items WHERE id = ?', [todo!.id]))[0]!.completed).toBe(1);
  // Autosave reaches the row and the vault file two seconds after the last edit.
  await poll(async () => (await sql<{ title: string; content: string }>('SELECT title, content FROM project_items WHERE id = ?', [todo!.id]))[0]).toEqual({
    title: '마트',
    content: '- [x] 우유\n- [x] 빵',
  });
  await poll(() => vaultFilesHolding('[x] 빵').length).toBe(1);
  await withText(`${shown} .m-save`, '저장됨');

  // The platform's back twice: the item list with the to-do struck through, then the folders with the tab bar.
  await platformBack();
  await poll(title).toBe('장보기');
  const row = await withText(`${shown} .m-item-row`, '마트');
  expect(await row.evaluate((el) => el.classList.contains('completed'))).toBe(true);
  expect(await row.evaluate((el) => el.querySelector('.m-item-preview')!.textContent)).toBe('우유\n빵');
  // The row's check box reopens it and stays on the list.
  await page().click(`${shown} .m-item-check`);
  await poll(async () => (await sql<{ completed: number }>('SELECT completed FROM project_items WHERE id = ?', [todo!.id]))[0]!.completed).toBe(0);
  expect(await title()).toBe('장보기');

  // A fresh memo left blank by the back button is deleted again.
  await page().click(`${shown} [title="메모 추가"]`);
  await poll(title).toBe('메모');
  await poll(async () => (await sql("SELECT id FROM project_items WHERE kind = 'memo'")).length).toBe(1);
  await page().click(`${shown} .m-back`);
  await poll(title).toBe('장보기');
  await poll(async () => (await sql("SELECT id FROM project_items WHERE kind = 'memo'")).length).toBe(0);

  // A fresh memo typed into and left at once by the platform's back keeps its text.
  await page().click(`${shown} [title="메모 추가"]`);
  await typeInto(`${shown} .m-note-text`, '급히 적은 메모');
  await platformBack();
  await poll(title).toBe('장보기');
  await poll(async () => (await sql<{ content: string }>("SELECT content FROM project_items WHERE kind = 'memo'")).map((r) => r.content)).toEqual([
    '급히 적은 메모',
  ]);

  // A photo pasted into a fresh memo, left at once while it uploads: the stored note holds the image.
  await page().click(`${shown} [title="메모 추가"]`);
  await page().waitForSelector(`${shown} .m-note-text`);
  await page().evaluate(
    (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'photo.png', { type: 'image/png' }));
      const area = document.querySelector('.m-screen:not([hidden]) .m-note-text')!;
      area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      history.back();
    },
    readFileSync(join(import.meta.dirname, 'fixtures/photo.png')).toString('base64'),
  );
  await poll(title).toBe('장보기');
  const photoNote = async () =>
    (await sql<{ content: string }>("SELECT content FROM project_items WHERE kind = 'memo' ORDER BY id DESC LIMIT 1"))[0]!.content;
  await poll(photoNote).toMatch(/^!\[photo\.png\]\(\/attachments\/\d{4}-\d{2}\/[0-9a-f]{16}\.png\)$/);
  const rel = (await photoNote()).slice('![photo.png](/attachments/'.length, -1);
  expect(statSync(join(app.dataDir, 'vault/attachments', rel)).size).toBeGreaterThan(0);

  await platformBack();
  await poll(title).toBe('폴더');
  expect(await tabBarShown()).toBe(true);
}, 90_000);

test("a to-do's dates take digits as year, month and day; a half-typed date is not saved and the banner says why; nothing lies over the editors", async () => {
  await (await withText(`${shown} .m-folder-row`, '장보기')).click();
  await (await withText(`${shown} .m-item-row`, '급히 적은 메모')).click();
  await poll(title).toBe('메모');
  await page().click(`${shown} [title="편집"]`);
  await page().waitForSelector(`${shown} .m-note-text`);
  expect(await coveredParts(page(), shown)).toEqual([]);
  await platformBack();

  await (await withText(`${shown} .m-item-row`, '마트')).click();
  await poll(title).toBe('할일');
  expect(await coveredParts(page(), shown)).toEqual([]);
  const [todo] = await sql<{ id: number }>("SELECT id FROM project_items WHERE title = '마트'");
  const dates = async () => (await sql<{ start_date: string | null; due_date: string | null }>('SELECT start_date, due_date FROM project_items WHERE id = ?', [todo!.id]))[0];
  /** Types into the date field's year, its first part in the Korean order. */
  const typeDate = async (index: number, keys: string) => {
    const box = (await (await page().$$(`${shown} .m-dates input`))[index]!.boundingBox())!;
    await page().mouse.click(box.x + 12, box.y + box.height / 2);
    await page().keyboard.type(keys);
  };
  await typeDate(0, '20270110');
  await typeDate(1, '2027');
  await page().click(`${shown} .m-note-title`);
  await withText('.m-banner', '날짜를 연·월·일까지 모두 입력해야 바뀝니다');
  await poll(dates).toEqual({ start_date: '2027-01-10', due_date: null });
  expect(await page().$$eval(`${shown} .m-dates input`, (all) => all.map((input) => (input as HTMLInputElement).value))).toEqual(['2027-01-10', '']);
  await platformBack();
  await poll(title).toBe('장보기');
  await platformBack();
  await poll(title).toBe('폴더');
  await page().waitForSelector('.m-banner', { hidden: true });   // it would lie over the next screens' rows
});

describe("a to-do's due date as typed, cleared and picked", () => {
  const todoId = async () => (await sql<{ id: number }>("SELECT id FROM project_items WHERE title = '마트'"))[0]!.id;
  const driver: DateFieldDriver = {
    get page() {
      return page();
    },
    field: `${shown} .m-dates label:nth-child(2) input`,
    stored: async () => (await sql<{ due_date: string | null }>('SELECT due_date FROM project_items WHERE id = ?', [await todoId()]))[0]!.due_date,
    refusal: () => page().evaluate(() => document.querySelector('.m-banner')?.textContent ?? null),
    leave: () => page().click(`${shown} .m-note-title`),
  };
  const saveLabel = () => page().$eval(`${shown} .m-save`, (el) => el.textContent);

  test.each(DATE_CASES)('$name; "저장됨" only for what is stored', async (dateCase) => {
    await (await withText(`${shown} .m-folder-row`, '장보기')).click();
    await (await withText(`${shown} .m-item-row`, '마트')).click();
    await poll(title).toBe('할일');
    try {
      await runDateCase(driver, dateCase);
      await poll(saveLabel).toBe('저장됨');
      expect(await driver.stored()).toBe(dateCase.stored);
    } finally {
      await platformBack();
      await poll(title).toBe('장보기');
      await platformBack();
      await poll(title).toBe('폴더');
    }
  });
});

test('search: direct matches while typing, then the AI keyword search through the fake', async () => {
  chat.script('queryAnalysis', { content: JSON.stringify({ keywords: ['우유'], cleaned: '우유' }) });
  await page().click('.m-tab[data-tab="search"]');
  await poll(title).toBe('검색');
  await withText(`${shown} .m-empty`, '검색어를 입력하세요');
  await typeInto(`${shown} .m-search-line input`, '우유');
  await withText(`${shown} [data-section="keyword"] .m-search-row`, '마트');
  await page().keyboard.press('Enter');
  await withText(`${shown} [data-section="ai"] .m-search-keywords`, '우유');
  await withText(`${shown} [data-section="ai"] .m-search-row`, '마트');
  await page().waitForSelector(`${shown} [data-section="similar"]`, { timeout: 10_000 });
  expect(chat.requestsOf('queryAnalysis')).toHaveLength(1);
  // A row opens the item above the search screen.
  await page().click(`${shown} [data-section="keyword"] .m-search-row`);
  await poll(title).toBe('할일');
  await platformBack();
  await poll(title).toBe('검색');
}, 60_000);

test('chat: the widget fills the screen under its header and answers through the fake', async () => {
  await page().click('.m-tab[data-tab="chat"]');
  await poll(title).toBe('AI 채팅');
  await page().waitForSelector(`${shown} .m-chat .task-chat-panel.fullscreen`, { timeout: 10_000 });
  expect(await page().$(`${shown} .task-chat-fab`)).toBeNull();
  chat.script('router', { content: '{"search":false,"web":false,"action":null,"query":""}' });
  chat.script('chatAnswer', { content: ['안녕하세요! ', '도와드릴까요?'], chunkBytes: 7 });
  await page().type(`${shown} .task-chat-input textarea`, '안녕');
  await page().keyboard.press('Enter');
  await poll(() =>
    page().$$eval(`${shown} .task-chat-message.assistant .task-chat-answer`, (all) => all.map((node) => node.textContent?.trim())),
  ).toEqual(['안녕하세요! 도와드릴까요?']);
});

test('settings: sections and the footer; a folder goes only after two explicit yeses', async () => {
  await page().evaluate(() => localStorage.setItem('zq_chat_debug', '1'));
  await page().click('.m-tab[data-tab="settings"]');
  await poll(title).toBe('설정');
  expect(await page().evaluate(() => localStorage.getItem('zq_chat_debug'))).toBeNull();
  expect(await page().$$eval(`${shown} .m-settings-row`, (rows) => rows.map((row) => row.textContent))).toEqual([
    'AI 설정',
    '검색 설정',
    '서식 · 테마',
    '동기화',
  ]);
  expect(await page().$eval(`${shown} .m-settings-footer`, (el) => el.textContent)).toMatch(
    /^(Nilk Note v\S+ · )?빌드 \d{4}-\d{2}-\d{2} \d{2}:\d{2}$/,
  );
  await page().click(`${shown} .m-settings-row[data-section="ai"]`);
  await poll(title).toBe('AI 설정');
  await page().waitForSelector(`${shown} .m-settings-section input`);
  await platformBack();
  await poll(title).toBe('설정');
  await page().click(`${shown} .m-settings-row[data-section="search"]`);
  await poll(title).toBe('검색 설정');
  await page().waitForSelector(`${shown} input[name="brave_search_api_key"]`);
  await platformBack();
  await poll(title).toBe('설정');

  // Deleting the folder: no at the first question, then a non-boolean answer at the second, then yes twice.
  await page().click('.m-tab[data-tab="folders"]');
  const deleteButton = `${shown} .m-folder-row .m-danger`;
  const folderCount = async () => (await sql('SELECT id FROM projects')).length;
  await page().evaluate(() => (window.confirmAnswers = [false]));
  await page().click(deleteButton);
  await poll(() => page().evaluate(() => window.confirmAsked.length)).toBe(1);
  await page().evaluate(() => (window.confirmAnswers = [true, 'yes']));
  await page().click(deleteButton);
  await poll(() => page().evaluate(() => window.confirmAsked.length)).toBe(3);
  expect(await folderCount()).toBe(1);
  await page().evaluate(() => (window.confirmAnswers = [true, true]));
  await page().click(deleteButton);
  await poll(folderCount).toBe(0);
  const asked = await page().evaluate(() => window.confirmAsked);
  expect(asked.slice(0, 3)).toEqual([
    "'장보기' 폴더와 안의 메모가 모두 삭제됩니다. 계속할까요?",
    "'장보기' 폴더와 안의 메모가 모두 삭제됩니다. 계속할까요?",
    '⚠️ 폴더 안의 할 일 1건, 메모 2건이 전부 삭제됩니다. 정말 삭제할까요?',
  ]);
  await withText(`${shown} .m-empty`, '폴더가 없습니다');
}, 60_000);
