// The AI chat in the real program against the fake chat server: both AI
// profiles set in the settings panels (the model list fills from the fake),
// a streamed answer, a folder made from the chat that shows in the sidebar,
// and a memo made into it whose folder summary then appears in the vault; a
// long answer cut by the program and one cut by the server's token limit.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { AI_REPLY_TOO_LONG } from '../../page/ai/chatClient';
import { startChatServer, type ChatServer } from '../fakes/chatServer';
import { invokeInPage, launchApp, type RunningApp } from './harness';

let app: RunningApp;
let chat: ChatServer;

beforeAll(async () => {
  chat = await startChatServer({ apiKey: 'sk-e2e-chat' });
  app = await launchApp();
  await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await chat?.close();
});

const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 15_000 });

async function setProfile(page: Page, profile: 'utility' | 'chat') {
  const panel = `.ai-profile-panel[data-profile="${profile}"]`;
  const prefix = profile === 'utility' ? 'ai_util' : 'ai_chat';
  await page.type(`${panel} input[name="${prefix}_api_url"]`, `${chat.url}/v1`);
  await page.type(`${panel} input[name="${prefix}_api_key"]`, 'sk-e2e-chat');
  await page.click(`${panel} .ai-profile-connect`);
  await page.waitForSelector(`${panel} select[name="${prefix}_model"] option`, { timeout: 10_000 });
  await page.click(`${panel} .settings-save`);
  await page.waitForFunction((selector) => document.querySelector(`${selector} .settings-saved`) !== null, {}, panel);
  return page.$eval(`${panel} .ai-profile-current`, (node) => node.textContent);
}

async function send(page: Page, text: string) {
  await page.type('.task-chat-input textarea', text);
  await page.keyboard.press('Enter');
}

const answers = (page: Page) => page.$$eval('.task-chat-message.assistant .task-chat-answer', (all) => all.map((node) => node.textContent?.trim()));

test('profiles set in the panels; a streamed answer; a folder and a memo made from the chat; the folder summary', async () => {
  const { page } = app;
  await page.click('.task-header-settings[title="설정"]');
  await page.waitForSelector('.ai-profile-panel[data-profile="chat"]');
  expect(await setProfile(page, 'utility')).toBe(`${chat.url}/v1 · test/small`);
  expect(await setProfile(page, 'chat')).toBe(`${chat.url}/v1 · test/small`);
  expect(chat.requestsOf('models').map((request) => request.headers.authorization)).toEqual(['Bearer sk-e2e-chat', 'Bearer sk-e2e-chat']);
  await page.click('.task-settings-close');

  chat.script('router', { content: '{"search":false,"web":false,"action":null,"query":""}' });
  chat.script('chatAnswer', { content: ['안녕하세요! ', '무엇을 ', '도와드릴까요?'], chunkBytes: 7 });
  await page.click('.task-chat-fab');
  await page.waitForSelector('.task-chat-panel');
  await send(page, '안녕');
  await poll(() => answers(page)).toEqual(['안녕하세요! 무엇을 도와드릴까요?']);

  chat.script('router', { content: '{"search":false,"web":false,"action":"folder","query":""}' });
  chat.script('folderName', { content: '{"name":"회의록"}' });
  await send(page, '회의록 폴더 만들어줘');
  await poll(() => answers(page).then((list) => list[1])).toBe("'회의록' 폴더를 만들었어요.");
  await poll(() => page.$$eval('.task-project-name', (names) => names.map((name) => name.textContent))).toContain('회의록');

  chat.script('router', { content: '{"search":false,"web":false,"action":"memo","query":""}' });
  chat.script('memoWriter', { content: '{"folder":"회의록","kind":"memo","title":"주간 회의","content":"- 예산 확정"}' });
  chat.script('folderSummary', { content: '주간 회의에서 예산을 확정했다.' });
  await send(page, '회의록 폴더에 주간 회의 메모 남겨줘');
  await poll(() => answers(page).then((list) => list[2])).toBe("'회의록' 폴더에 메모 '주간 회의'을(를) 저장했어요.");

  const selected = await invokeInPage(page, 'plugin:sql|select', {
    db: 'sqlite:corvik-note.db',
    query: 'SELECT uid FROM projects WHERE name = ?',
    values: ['회의록'],
  });
  const [{ uid }] = (selected as { value: { uid: string }[] }).value;
  const summary = join(app.dataDir, 'vault', '.corviknote', 'summaries', `${uid}.json`);
  await poll(() => existsSync(summary)).toBe(true);
  expect(JSON.parse(readFileSync(summary, 'utf8'))).toMatchObject({ v: 1, project: uid, name: '회의록', summary: '주간 회의에서 예산을 확정했다.' });
  expect(chat.requestsOf('folderSummary')[0].user).toBe("폴더 '회의록'의 내용:\n\n- [메모] 주간 회의: - 예산 확정");
});

test('an answer past the limit is cut at it: what came stays, and the error line says so', async () => {
  const { page } = app;
  const piece = `${'가'.repeat(9_998)}\n\n`;
  chat.script('router', { content: '{"search":false,"web":false,"action":null,"query":""}' });
  // Paced, so that the server is still writing when the program has read enough.
  chat.script('chatAnswer', { content: Array(1000).fill(piece), gapMs: 10 });
  const abandoned = chat.abandoned();
  await send(page, '아주 길게 써줘');
  await page.waitForFunction(
    () => document.querySelector('.task-chat-error')?.textContent === '답변이 너무 길어 앞의 100만 자까지만 받았습니다.',
    { timeout: 60_000 },
  );
  // The conversation is saved a while after the answer ends, maybe in steps: the last save holds the first million characters.
  const saved = () =>
    page.evaluate(() => {
      const store = JSON.parse(localStorage.getItem('task_chat_conversations') ?? '{}') as { conversations?: { messages: { content: string }[] }[] };
      return store.conversations?.[0]?.messages.at(-1)?.content ?? '';
    });
  await poll(async () => (await saved()).length).toBe(1_000_000);
  expect(await saved()).toBe(piece.repeat(100));
  await poll(() => chat.abandoned()).toBe(abandoned + 1); // the program stopped reading
  const paragraphs = await page.$$eval('.task-chat-message.assistant .task-chat-answer', (all) => all.at(-1)!.querySelectorAll('p').length);
  expect(paragraphs).toBe(100);
});

test('an answer stopped at the token limit is shown, and the error line says it was cut', async () => {
  const { page } = app;
  chat.script('router', { content: '{"search":false,"web":false,"action":null,"query":""}' });
  chat.script('chatAnswer', {
    raw: 'data: {"choices":[{"delta":{"content":"앞부분만 "}}]}\n\ndata: {"choices":[{"delta":{"content":"받은 답"},"finish_reason":"length"}]}\n\ndata: [DONE]\n\n',
  });
  const count = (await answers(page)).length;
  await send(page, '짧게 끊어줘');
  await poll(() => answers(page).then((list) => list[count])).toBe('앞부분만 받은 답');
  await poll(() => page.$eval('.task-chat-error', (el) => el.textContent)).toBe(AI_REPLY_TOO_LONG);
});

