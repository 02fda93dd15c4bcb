// The memo editor of the real program: AI organising against the fake chat
// server (the whole memo with a generated title, a selection, presets, the
// preview and its closing; answers with no text, answers in every form a
// server may send and those refused, typing while it runs, the preset menu
// low in the window, a server that never answers), an outside
// edit of the open memo's vault file with and without unsaved typing, and Tab
// from the title into the text. The program gives up on a silent server after
// IDLE_MS here instead of a minute.
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { customOrganizePrompt, ORGANIZE_PROMPT } from '../../page/ai/promptTexts';
import { AI_NOT_A_COMPLETION, AI_REPLY_TOO_LONG } from '../../page/ai/chatClient';
import { ORGANIZE_EMPTY } from '../../page/ai/prompts';
import { MEMO_CHANGE_NOTICES, MEMO_CHANGED } from '../../page/board/organize';
import { startChatServer, type ChatServer } from '../fakes/chatServer';
import { launchDesktopApp, type RunningApp } from './harness';
import { newMemoInNewFolder } from './newMemo';
import { pageSql } from './pageSql';

let app: RunningApp;
let chat: ChatServer;
const page = (): Page => app.page;
const IDLE_MS = 3000;

beforeAll(async () => {
  chat = await startChatServer();
  app = await launchDesktopApp({ env: { NILK_TEST_HTTP_IDLE_MS: String(IDLE_MS) } });
  await setSetting('ai_util_api_url', `${chat.url}/v1`);
  await setSetting('ai_util_model', 'test/small');
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await chat?.close();
});

function poll<T>(read: () => Promise<T> | T) {
  return expect.poll(read, { timeout: 15_000 });
}

const sql = (command: 'select' | 'execute', query: string, values: unknown[] = []) => pageSql(page(), command, query, values);

function setSetting(key: string, value: string) {
  return sql('execute', 'INSERT INTO app_settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value', [key, value]);
}

async function row(id: number): Promise<{ title: string; content: string; favorite: number }> {
  const [found] = (await sql('select', 'SELECT title, content, favorite FROM project_items WHERE id = ?', [id])) as {
    title: string;
    content: string;
    favorite: number;
  }[];
  return found;
}
const stored = async (id: number) => {
  const { title, content } = await row(id);
  return { title, content };
};

/** A held reply: the model answers once the test calls `release`. */
function heldReply() {
  let release!: () => void;
  const after = new Promise<void>((resolve) => (release = resolve));
  return { after, release };
}

const editorText = () => page().$eval('.board-editor .cm-content', (el) => [...el.querySelectorAll('.cm-line')].map((line) => line.textContent).join('\n'));
const editorTitle = () => page().$eval('.board-editor-title', (el) => (el as HTMLInputElement).value);
const message = () => page().$eval('.board-editor-message', (el) => el.textContent).catch(() => null);
const focused = () => page().evaluate(() => document.activeElement?.className ?? '');

/** Selects line `index` of the memo with the keyboard and opens the selection menu on it with a right click. */
async function selectionMenuOnLine(index: number) {
  const line = (await page().$$('.board-editor .cm-content > .cm-line'))[index];
  const box = (await line.boundingBox())!;
  await page().mouse.click(box.x + box.width - 2, box.y + box.height / 2);
  await page().keyboard.down('Shift');
  await page().keyboard.press('Home');
  await page().keyboard.up('Shift');
  await page().mouse.click(box.x + 4, box.y + box.height / 2, { button: 'right' });
  return (await page().waitForSelector('.board-editor-menu:not(.board-organize-menu)'))!;
}

async function clickMenuEntry(menu: string, text: string) {
  await page().waitForSelector(menu);
  await page().$$eval(
    `${menu} button`,
    (buttons, wanted) => (buttons.find((button) => button.textContent?.trim() === wanted) as HTMLButtonElement).click(),
    text,
  );
}

const organizeButton = '.board-editor .board-editor-organize';

async function closeEditor() {
  await page().click('.board-editor-close');
  await poll(() => page().$('.board-editor')).toBeNull();
}

describe('AI organise', () => {
  test('the whole memo: spinner and disabled entries while it runs, a generated title in the preview, applied and saved', async () => {
    const id = await newMemoInNewFolder(page(), '정리', '');
    await page().keyboard.type('회의 메모\n결정 A 담당 민수');
    await poll(() => stored(id)).toEqual({ title: '', content: '회의 메모\n결정 A 담당 민수' });
    expect(await page().$eval(organizeButton, (el) => (el as HTMLButtonElement).title)).toBe(
      'AI 정리 — 과도한 요약 없이 문맥에 따라 내용을 정리합니다 (요약지침이 있으면 선택 메뉴)',
    );

    const held = heldReply();
    chat.script('organize', { content: '## 회의\n- 결정 A (담당: 민수)', after: held.after });
    chat.script('title', { content: '「회의 정리」\n설명 줄' });
    await page().click(organizeButton);
    // Without presets it starts at once: the button spins and is disabled, and so is "AI 요정".
    await page().waitForSelector(`${organizeButton}:disabled .live-search-spinner`);
    const menu = await selectionMenuOnLine(0);
    expect(await menu.$$eval('button', (all) => all.map((b) => [b.textContent, (b as HTMLButtonElement).disabled]))).toEqual([
      ['복사', false],
      ['자르기', false],
      ['AI 요정', true],
    ]);
    await page().keyboard.press('Escape');
    await poll(() => page().$('.board-editor-menu')).toBeNull();
    expect(await page().$('.board-editor')).not.toBeNull();

    held.release();
    const dialog = (await page().waitForSelector('.organize-preview[role="dialog"][aria-modal="true"]'))!;
    expect(await dialog.$eval('.todo-preview-head', (el) => el.textContent)).toBe('AI 정리 미리보기');
    expect(await dialog.$eval('input', (el) => (el as HTMLInputElement).value)).toBe('회의 정리');
    expect(await focused()).toBe('todo-preview-title');
    expect(await dialog.$eval('.organize-preview-body', (el) => [el.querySelector('h2')?.textContent, el.querySelector('li')?.textContent])).toEqual([
      '회의',
      '결정 A (담당: 민수)',
    ]);
    expect(await page().$eval(organizeButton, (el) => [(el as HTMLButtonElement).disabled, !!el.querySelector('.live-search-spinner')])).toEqual([
      false,
      false,
    ]);
    const [organized] = chat.requestsOf('organize');
    expect([organized.system, organized.user, organized.body?.max_tokens]).toEqual([ORGANIZE_PROMPT, '다음 메모를 정리해줘:\n\n회의 메모\n결정 A 담당 민수', 2048]);
    expect(chat.requestsOf('title')).toHaveLength(1);
    // Nothing changes before "적용".
    expect(await stored(id)).toEqual({ title: '', content: '회의 메모\n결정 A 담당 민수' });

    await page().click('.organize-preview input', { clickCount: 3 });
    await page().keyboard.type('주간 회의');
    await clickMenuEntry('.organize-preview', '적용');
    await poll(() => stored(id)).toEqual({ title: '주간 회의', content: '## 회의\n- 결정 A (담당: 민수)' });
    expect(await editorTitle()).toBe('주간 회의');
    expect(await page().$('.organize-preview')).toBeNull();
  });

  test('presets: the menu offers the default and each preset; the chosen instruction is sent; the current title stays first', async () => {
    await setSetting(
      'organize_presets',
      JSON.stringify([
        { id: 'p1', title: '3줄 요약', instruction: '핵심만 3줄로 요약해라' },
        { id: 'p2', title: '표로', instruction: '표로 정리해라' },
      ]),
    );
    const button = (await page().$(organizeButton))!;
    await button.click();
    const menu = (await page().waitForSelector('.board-card-menu.board-organize-menu'))!;
    expect(await menu.$$eval('button', (all) => all.map((b) => [b.textContent, (b as HTMLElement).title]))).toEqual([
      ['기본 지침', '기본 지침으로 정리'],
      ['3줄 요약', '핵심만 3줄로 요약해라'],
      ['표로', '표로 정리해라'],
    ]);
    // 180 pixels wide, its right edge under the button's, 4 pixels below it (the button is in the upper half).
    const [menuBox, buttonBox] = [(await menu.boundingBox())!, (await button.boundingBox())!];
    expect([menuBox.width, Math.round(menuBox.x + menuBox.width), Math.round(menuBox.y)]).toEqual([
      180,
      Math.round(buttonBox.x + buttonBox.width),
      Math.round(buttonBox.y + buttonBox.height + 4),
    ]);
    // A second press closes it; so does Escape, which leaves the editor open.
    await button.click();
    await poll(() => page().$('.board-organize-menu')).toBeNull();
    await button.click();
    await page().waitForSelector('.board-organize-menu');
    await page().keyboard.press('Escape');
    await poll(() => page().$('.board-organize-menu')).toBeNull();
    expect(await page().$('.board-editor')).not.toBeNull();

    chat.reset();
    chat.script('organize', { content: '| 결정 | 담당 |\n|---|---|\n| A | 민수 |' });
    chat.script('title', { content: '다른 제목' });
    await button.click();
    await clickMenuEntry('.board-organize-menu', '표로');
    await page().waitForSelector('.organize-preview');
    expect(chat.requestsOf('organize')[0].system).toBe(customOrganizePrompt('표로 정리해라'));
    expect(await page().$eval('.organize-preview input', (el) => (el as HTMLInputElement).value)).toBe('주간 회의');
    expect(await page().$$eval('.organize-preview td', (all) => all.map((td) => td.textContent))).toEqual(['A', '민수']);
  });

  test('Escape and a press on the backdrop close the preview without a change; the focus goes back to the button', async () => {
    const id = Number(await page().$eval('.board-editor', (el) => el.getAttribute('data-editor-id')));
    const before = await stored(id);
    await page().keyboard.press('Escape');
    await poll(() => page().$('.organize-preview')).toBeNull();
    expect(await page().$('.board-editor')).not.toBeNull();
    expect(await focused()).toBe('board-editor-organize');

    chat.script('organize', { content: '다시 정리' }, { content: '실패' });
    chat.script('title', { content: '제목' });
    await page().click(organizeButton);
    await clickMenuEntry('.board-organize-menu', '기본 지침');
    await page().waitForSelector('.organize-preview');
    expect(chat.requestsOf('organize').at(-1)!.system).toBe(ORGANIZE_PROMPT);
    const dialog = (await page().$eval('.organize-preview', (el) => el.getBoundingClientRect().toJSON())) as DOMRect;
    await page().mouse.click(dialog.x - 20, dialog.y + 10);
    await poll(() => page().$('.organize-preview')).toBeNull();
    expect(await page().$('.board-editor')).not.toBeNull();
    expect(await stored(id)).toEqual(before);
  });

  test('a failure shows its message in the editor', async () => {
    chat.reset();
    chat.script('organize', { status: 500 });
    await page().click(organizeButton);
    await clickMenuEntry('.board-organize-menu', '기본 지침');
    await poll(message).toBe(`AI API error 500 (127.0.0.1)`);
    expect(await page().$('.organize-preview')).toBeNull();
    await closeEditor();
  });

  test('"AI 요정": only the selection is organised, without a title, and replaced in place', async () => {
    const id = await newMemoInNewFolder(page(), '요정', '요정 메모');
    await page().keyboard.type('첫 줄\n엉망인 둘째 줄\n끝 줄');
    await poll(() => stored(id)).toEqual({ title: '요정 메모', content: '첫 줄\n엉망인 둘째 줄\n끝 줄' });
    chat.reset();
    chat.script('organize', { content: '정돈된 둘째 줄' });

    await selectionMenuOnLine(1);
    await clickMenuEntry('.board-editor-menu', 'AI 요정');
    await clickMenuEntry('.board-organize-menu', '기본 지침');
    await page().waitForSelector('.organize-preview');
    expect(await page().$('.organize-preview input')).toBeNull();
    expect(chat.requestsOf('organize')[0].user).toBe('다음 메모를 정리해줘:\n\n엉망인 둘째 줄');
    expect(chat.requestsOf('title')).toEqual([]);
    await clickMenuEntry('.organize-preview', '적용');
    await poll(() => stored(id)).toEqual({ title: '요정 메모', content: '첫 줄\n정돈된 둘째 줄\n끝 줄' });
    expect(await editorText()).toBe('첫 줄\n정돈된 둘째 줄\n끝 줄');
  });

  test('"AI 요정" on a selection edited away meanwhile: not applied, with its message', async () => {
    const id = Number(await page().$eval('.board-editor', (el) => el.getAttribute('data-editor-id')));
    const held = heldReply();
    chat.script('organize', { content: '새 첫 줄', after: held.after });
    await selectionMenuOnLine(0);
    await clickMenuEntry('.board-editor-menu', 'AI 요정');
    await clickMenuEntry('.board-organize-menu', '3줄 요약');
    await page().waitForSelector(`${organizeButton}:disabled .live-search-spinner`);
    // While the model works, the selected "첫 줄" loses its last letter.
    const line = (await page().$$('.board-editor .cm-content > .cm-line'))[0];
    const box = (await line.boundingBox())!;
    await page().mouse.click(box.x + box.width - 2, box.y + box.height / 2);
    await page().keyboard.press('Backspace');
    await poll(() => stored(id)).toEqual({ title: '요정 메모', content: '첫 \n정돈된 둘째 줄\n끝 줄' });

    held.release();
    await clickMenuEntry('.organize-preview', '적용');
    await poll(message).toBe('선택했던 텍스트를 본문에서 찾을 수 없어 적용하지 않았습니다');
    expect(await stored(id)).toEqual({ title: '요정 메모', content: '첫 \n정돈된 둘째 줄\n끝 줄' });
    await closeEditor();
  });
});

/** Clicks the end of line `index` of the memo, leaving the cursor there. */
async function clickLineEnd(index: number) {
  const line = (await page().$$('.board-editor .cm-content > .cm-line'))[index];
  const box = (await line.boundingBox())!;
  await page().mouse.click(box.x + box.width - 2, box.y + box.height / 2);
}

const spinning = `${organizeButton}:disabled .live-search-spinner`;
const idle = () => page().$eval(organizeButton, (el) => !(el as HTMLButtonElement).disabled && !el.querySelector('.live-search-spinner'));

describe('AI organise never loses the memo', () => {
  const sse = (choice: Record<string, unknown>) => `data: ${JSON.stringify({ choices: [choice] })}\n\n`;
  const finished = (content: unknown, reason = 'stop') => sse({ delta: { content }, finish_reason: reason });

  test.each([
    ['no choices', `data: {"choices":[]}\n\ndata: [DONE]\n\n`],
    ['null content', finished(null)],
    ['blank content', finished(' \n\t')],
    ['only a think block', `${sse({ delta: { content: '<think>정리 계획' } })}${finished('</think>\n')}`],
    ['cut off inside a think block', `${sse({ delta: { content: '<think>아직 생각' } })}${finished(' 중', 'length')}`],
  ])('an answer with %s fails with its message and opens no preview', async (name, raw) => {
    if (!(await page().$('.board-editor'))) {
      await setSetting('organize_presets', '');
      const id = await newMemoInNewFolder(page(), '빈 답', '빈 답 메모');
      await page().keyboard.type('지킬 본문');
      await poll(() => stored(id)).toEqual({ title: '빈 답 메모', content: '지킬 본문' });
    }
    const id = Number(await page().$eval('.board-editor', (el) => el.getAttribute('data-editor-id')));
    // A failure first, so that the message seen after the case is the case's own.
    chat.script('organize', { status: 503 }, { raw });
    await page().click(organizeButton);
    await poll(message).toBe('AI API error 503 (127.0.0.1)');
    await page().click(organizeButton);
    await poll(message).toBe(ORGANIZE_EMPTY);
    expect([await page().$('.organize-preview'), await idle()], name).toEqual([null, true]);
    expect(await stored(id)).toEqual({ title: '빈 답 메모', content: '지킬 본문' });
  });

  // Each answer form as organise and the title get it, and what the editor does with it.
  // Untitled, so that the preview offers the generated title.
  const FORMS_MEMO = { title: '', content: Array.from({ length: 8 }, (_, i) => `${i + 1}번째 줄`).join('\n') };
  const event = (part: 'delta' | 'message', content: string, finish: string | null = null) =>
    `data: ${JSON.stringify({ choices: [{ index: 0, [part]: { content }, finish_reason: finish }] })}\n\n`;
  const completion = (content: string, finish = 'stop') =>
    JSON.stringify({ object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: finish }] });
  type Form = (text: string) => { raw: string; type?: string };
  const halves = (text: string) => [text.slice(0, 3), text.slice(3)];
  const forms: [string, Form, { title: string } | { message: string }][] = [
    ['a stream with finish_reason', (text) => ({ raw: `${event('delta', text, 'stop')}data: [DONE]\n\n` }), { title: '정리 제목' }],
    ['a stream without finish_reason', (text) => ({ raw: `${halves(text).map((half) => event('delta', half)).join('')}data: [DONE]\n\n` }), { title: '정리 제목' }],
    ['a stream whose last event lacks its newline', (text) => ({ raw: halves(text).map((half) => event('delta', half)).join('').trimEnd() }), { title: '정리 제목' }],
    ['message events', (text) => ({ raw: halves(text).map((half) => event('message', half)).join('') }), { title: '정리 제목' }],
    ['one completion as JSON', (text) => ({ raw: completion(text), type: 'application/json' }), { title: '정리 제목' }],
    ['one completion under the stream type', (text) => ({ raw: completion(text), type: 'text/event-stream' }), { title: '정리 제목' }],
    ['one completion as plain text', (text) => ({ raw: completion(text), type: 'text/plain; charset=utf-8' }), { title: '정리 제목' }],
    ['a stream stopped at the token limit', (text) => ({ raw: `${event('delta', text.slice(0, 6), 'length')}data: [DONE]\n\n` }), { message: AI_REPLY_TOO_LONG }],
    ['a completion stopped at the token limit', (text) => ({ raw: completion(text.slice(0, 6), 'length'), type: 'application/json' }), { message: AI_REPLY_TOO_LONG }],
    ['an error event', (text) => ({ raw: `${event('delta', text.slice(0, 4))}data: {"error":{"message":"모델 과부하"}}\n\n` }), { message: 'AI 서버가 오류를 알려 왔습니다: 모델 과부하' }],
    ['a JSON error body', () => ({ raw: '{"error":{"message":"Invalid model","type":"invalid_request_error"}}', type: 'application/json' }), { message: 'AI 서버가 오류를 알려 왔습니다: Invalid model' }],
    ['an HTML page', () => ({ raw: '<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>', type: 'text/html' }), { message: AI_NOT_A_COMPLETION }],
  ];
  let formsMemo: number | null = null;

  test.each(forms)('an answer as %s', async (name, form, outcome) => {
    if (formsMemo === null) {
      if (await page().$('.board-editor')) await closeEditor();
      formsMemo = await newMemoInNewFolder(page(), '답 형식', FORMS_MEMO.title);
      await page().keyboard.type(FORMS_MEMO.content);
      await poll(() => stored(formsMemo!)).toEqual(FORMS_MEMO);
    }
    // A failure first, so that the message seen after the case is the case's own.
    chat.script('organize', { status: 503 }, form('## 정리\n- 모든 줄'));
    chat.script('title', form('정리 제목'));
    await page().click(organizeButton);
    await poll(message).toBe('AI API error 503 (127.0.0.1)');
    await page().click(organizeButton);
    if ('message' in outcome) {
      await poll(message).toBe(outcome.message);
      expect([await page().$('.organize-preview'), await idle()], name).toEqual([null, true]);
    } else {
      const dialog = (await page().waitForSelector('.organize-preview'))!;
      expect(await dialog.$eval('input', (el) => (el as HTMLInputElement).value), name).toBe(outcome.title);
      expect(await dialog.$eval('.organize-preview-body', (el) => [el.querySelector('h2')?.textContent, el.querySelector('li')?.textContent])).toEqual(['정리', '모든 줄']);
      await clickMenuEntry('.organize-preview', '취소');
      await poll(() => page().$('.organize-preview')).toBeNull();
    }
    expect(await stored(formsMemo)).toEqual(FORMS_MEMO);
    expect(await editorText()).toBe(FORMS_MEMO.content);
    chat.reset();
  });

  test('text typed around the memo while it runs stays after "적용"; typed inside it, "적용" is not offered', async () => {
    await closeEditor();
    const id = await newMemoInNewFolder(page(), '입력 중', '');
    await page().keyboard.type('회의 메모\n결정 A');
    await poll(() => stored(id)).toEqual({ title: '', content: '회의 메모\n결정 A' });

    let held = heldReply();
    chat.script('organize', { content: '## 회의\n- 결정 A', after: held.after });
    chat.script('title', { content: '회의' });
    await page().click(organizeButton);
    await page().waitForSelector(spinning);
    await clickLineEnd(1);
    await page().keyboard.type('\n새로 쓴 줄');
    await poll(() => stored(id)).toEqual({ title: '', content: '회의 메모\n결정 A\n새로 쓴 줄' });
    held.release();
    await page().waitForSelector('.organize-preview');
    expect(await page().$eval('.organize-preview-notice', (el) => el.textContent)).toBe(MEMO_CHANGE_NOTICES.added);
    await clickMenuEntry('.organize-preview', '적용');
    await poll(() => stored(id)).toEqual({ title: '회의', content: '## 회의\n- 결정 A\n새로 쓴 줄' });

    held = heldReply();
    chat.script('organize', { content: '## 다시 정리', after: held.after });
    chat.script('title', { content: '다른 제목' });
    await page().click(organizeButton);
    await page().waitForSelector(spinning);
    await clickLineEnd(1);
    await page().keyboard.type(' (담당 민수)');
    const typed = { title: '회의', content: '## 회의\n- 결정 A (담당 민수)\n새로 쓴 줄' };
    await poll(() => stored(id)).toEqual(typed);
    held.release();
    await page().waitForSelector('.organize-preview');
    expect(await page().$eval('.organize-preview-notice', (el) => el.textContent)).toBe(MEMO_CHANGE_NOTICES.changed);
    expect(await page().$$eval('.organize-preview button', (all) => all.map((b) => [b.textContent, (b as HTMLButtonElement).disabled]))).toEqual([
      ['취소', false],
      ['적용', true],
    ]);
    await clickMenuEntry('.organize-preview', '취소');
    await poll(() => page().$('.organize-preview')).toBeNull();
    expect(await stored(id)).toEqual(typed);
  });

  test('a memo changed elsewhere while the preview is open: "적용" refuses with its message', async () => {
    const id = Number(await page().$eval('.board-editor', (el) => el.getAttribute('data-editor-id')));
    const [{ uid }] = (await sql('select', 'SELECT uid FROM project_items WHERE id = ?', [id])) as { uid: string }[];
    await poll(() => readFileSync(itemFile(uid), 'utf8').endsWith('새로 쓴 줄')).toBe(true);
    chat.script('organize', { content: '## 또 정리' });
    chat.script('title', { content: '제목' });
    await page().click(organizeButton);
    await page().waitForSelector('.organize-preview');
    expect(await page().$('.organize-preview-notice')).toBeNull();

    editOutside(uid, '회의', '다른 곳에서 고친 글');
    await poll(editorText).toBe('다른 곳에서 고친 글');
    await clickMenuEntry('.organize-preview', '적용');
    await poll(message).toBe(MEMO_CHANGED);
    expect(await stored(id)).toEqual({ title: '회의', content: '다른 곳에서 고친 글' });
  });

  test('the preset menu of a button in the lower half opens above it, as high as its entries', async () => {
    await setSetting('organize_presets', JSON.stringify([{ id: 'p1', title: '3줄 요약', instruction: '핵심만 3줄로' }]));
    const grip = (await (await page().$('.board-editor-grip'))!.boundingBox())!;
    await page().mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page().mouse.down();
    await page().mouse.move(grip.x + grip.width / 2, grip.y + 450, { steps: 10 });
    await page().mouse.up();
    const button = (await page().$(organizeButton))!;
    const buttonBox = (await button.boundingBox())!;
    const windowH = await page().evaluate(() => window.innerHeight);
    expect(buttonBox.y).toBeGreaterThan(windowH / 2);

    await button.click();
    const menu = (await page().waitForSelector('.board-organize-menu'))!;
    const [menuBox, entriesH] = await Promise.all([
      menu.boundingBox(),
      menu.evaluate((el) => {
        const style = getComputedStyle(el);
        const frame = ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth'] as const;
        return [...el.children].reduce((sum, child) => sum + child.getBoundingClientRect().height, 0) + frame.reduce((sum, key) => sum + parseFloat(style[key]), 0);
      }),
    ]);
    expect(Math.round(menuBox!.y + menuBox!.height)).toBe(Math.round(buttonBox.y - 4));
    expect(menuBox!.height).toBeCloseTo(entriesH, 0);
    expect(menuBox!.width).toBe(180);
    await page().keyboard.press('Escape');
    await poll(() => page().$('.board-organize-menu')).toBeNull();
    await setSetting('organize_presets', '');
  });

  test('a server that keeps the request open: closing the editor cancels it', async () => {
    chat.script('organize', { content: '너무 늦은 답', after: new Promise(() => undefined) });
    const asked = chat.requestsOf('organize').length;
    const gone = chat.abandoned();
    await page().click(organizeButton);
    await page().waitForSelector(spinning);
    await poll(() => chat.requestsOf('organize').length).toBe(asked + 1);
    await closeEditor();
    await poll(() => chat.abandoned()).toBe(gone + 1);
  });

  test('a server that never answers: the run ends, told in Korean without the address, once nothing came for the idle limit', async () => {
    const id = await newMemoInNewFolder(page(), '무응답', '무응답 메모');
    await page().keyboard.type('대답을 기다리는 글');
    await poll(() => stored(id)).toEqual({ title: '무응답 메모', content: '대답을 기다리는 글' });
    chat.script('organize', { silent: true });
    await page().click(organizeButton);
    await page().waitForSelector(spinning);
    await poll(message).toBe(`AI 서버가 ${IDLE_MS / 1000}초 동안 응답하지 않았습니다`);
    expect([await page().$('.organize-preview'), await idle()]).toEqual([null, true]);
    expect(await stored(id)).toEqual({ title: '무응답 메모', content: '대답을 기다리는 글' });
    await closeEditor();
  });
});

/** The markdown file of the item in the vault. */
function itemFile(uid: string): string {
  const notes = join(app.dataDir, 'vault/notes');
  for (const folder of existsSync(notes) ? readdirSync(notes) : []) {
    const name = readdirSync(join(notes, folder)).find((file) => file.endsWith(`.${uid}.md`));
    if (name) return join(notes, folder, name);
  }
  throw new Error(`no vault file for ${uid}`);
}

/** Another editor rewrites the item's file: a new title and text, updated a moment after now. */
function editOutside(uid: string, title: string, body: string) {
  const path = itemFile(uid);
  const text = readFileSync(path, 'utf8');
  const end = text.indexOf('\n---\n', 4);
  const front = text
    .slice(0, end)
    .replace(/^title: .*$/m, `title: ${JSON.stringify(title)}`)
    .replace(/^updated: .*$/m, `updated: ${new Date(Date.now() + 2000).toISOString()}`);
  writeFileSync(path, `${front}\n---\n\n${body}`);
}

describe('an outside edit of the open memo', () => {
  test('without unsaved typing the editor shows it and goes on from it', async () => {
    const id = await newMemoInNewFolder(page(), '바깥', '안쪽 제목');
    await page().keyboard.type('안쪽 글');
    const [{ uid }] = (await sql('select', 'SELECT uid FROM project_items WHERE id = ?', [id])) as { uid: string }[];
    await poll(() => readFileSync(itemFile(uid), 'utf8').endsWith('\n\n안쪽 글')).toBe(true);

    editOutside(uid, '바깥 제목', '바깥에서 고친 글');
    await poll(editorText).toBe('바깥에서 고친 글');
    expect(await editorTitle()).toBe('바깥 제목');
    expect(await stored(id)).toEqual({ title: '바깥 제목', content: '바깥에서 고친 글' });
    expect(await message()).toBeNull();

    await page().keyboard.press('End');
    await page().keyboard.type('!');
    await poll(() => stored(id)).toEqual({ title: '바깥 제목', content: '바깥에서 고친 글!' });
  });

  test('with typing not yet stored the user is told, the typed text stays and its next save wins', async () => {
    const id = Number(await page().$eval('.board-editor', (el) => el.getAttribute('data-editor-id')));
    const [{ uid }] = (await sql('select', 'SELECT uid FROM project_items WHERE id = ?', [id])) as { uid: string }[];
    await poll(() => readFileSync(itemFile(uid), 'utf8').endsWith('\n\n바깥에서 고친 글!')).toBe(true);
    // The database refuses this text for now, so the typing stays unsaved.
    await sql('execute', `CREATE TRIGGER hold_local BEFORE UPDATE ON project_items WHEN NEW.content LIKE '%로컬%' BEGIN SELECT RAISE(ABORT, '저장 거부'); END`);
    await page().keyboard.type(' 로컬');
    await poll(() => page().$eval('.task-error-toast', (el) => el.textContent).catch(() => null)).toContain('저장 거부');

    editOutside(uid, '바깥 제목', '두 번째 바깥 글');
    await poll(message).toBe('다른 곳에서 이 메모가 변경되었습니다 — 편집 중인 내용을 저장하면 그 변경을 덮어씁니다');
    expect(await stored(id)).toEqual({ title: '바깥 제목', content: '두 번째 바깥 글' });
    expect(await editorText()).toBe('바깥에서 고친 글! 로컬');

    await sql('execute', 'DROP TRIGGER hold_local');
    await page().keyboard.type('.');
    await poll(() => stored(id)).toEqual({ title: '바깥 제목', content: '바깥에서 고친 글! 로컬.' });
    // A notice, like the editor's others: gone after 5 seconds.
    await poll(message).toBeNull();
    await closeEditor();
  });
});

test('Tab in the title goes into the text at its start, not to the buttons of the head', async () => {
  const id = await newMemoInNewFolder(page(), '탭', '탭 제목');
  await page().keyboard.type('본문');
  await poll(() => stored(id)).toEqual({ title: '탭 제목', content: '본문' });
  await page().click('.board-editor-title');
  await page().keyboard.press('End');
  await page().keyboard.type('!');
  await page().keyboard.press('Tab');
  expect(await focused()).toContain('cm-content');
  await page().keyboard.type('앞 ');
  await page().keyboard.press('Enter');
  await poll(() => row(id)).toEqual({ title: '탭 제목!', content: '앞 \n본문', favorite: 0 });
});
