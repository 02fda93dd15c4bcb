// Web search in the real program against the fake search service, result
// pages and chat server (reached through the test host override): result
// pages on this machine are refused, also behind a redirect; Shift+Enter in a
// memo fills the live search panel with cards, web text stays text, and the
// new cards are saved with the memo when its editor closes.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startChatServer, type ChatServer } from '../fakes/chatServer';
import { startWebSearchServer, type WebSearchServer } from '../fakes/webSearchServer';
import { invokeInPage, launchDesktopApp, type RunningApp } from './harness';
import { newMemoInNewFolder } from './newMemo';
import { loadPageModule } from './pageModule';

type WebSearchModule = typeof import('./webSearchEntry');
declare global {
  interface Window {
    nilkWeb: WebSearchModule;
  }
}

let app: RunningApp;
let chat: ChatServer;
let web: WebSearchServer;
const page = (): Page => app.page;

beforeAll(async () => {
  chat = await startChatServer({ apiKey: 'sk-e2e' });
  web = await startWebSearchServer();
  app = await launchDesktopApp({ env: { NILK_TEST_HOSTS: `api.search.brave.com=${web.origin};pages.test=${web.origin}` } });
  await loadPageModule(page(), 'tests/e2e/webSearchEntry.ts', 'nilkWeb');
  await page().evaluate(
    (url, key) =>
      window.nilkWeb.saveSettings({ ai_util_api_url: `${url}/v1`, ai_util_model: 'test/small', ai_util_api_key: 'sk-e2e', brave_search_api_key: key }),
    chat.url,
    web.braveKey,
  );
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await chat?.close();
  await web?.close();
});

function poll<T>(read: () => Promise<T> | T) {
  return expect.poll(read, { timeout: 15_000 });
}

test('result pages: readable text from a public host; this machine refused, directly and behind a redirect', async () => {
  const texts = await page().evaluate(
    (origin) =>
      Promise.all([
        window.nilkWeb.fetchPageText('https://pages.test/page/article'),
        window.nilkWeb.fetchPageText('https://pages.test/page/to-local'),
        window.nilkWeb.fetchPageText(`${origin}/page/secret`),
        window.nilkWeb.fetchPageText('https://pages.test/page/doc.pdf'),
      ]),
    web.origin,
  );
  expect(texts).toEqual(['새 기능 출시\n베타 출시는 다음 달이다.', null, null, null]);
  expect(web.requests.map((r) => r.path)).not.toContain('/page/secret');
});

test('Shift+Enter fills the panel with cards from the fakes; web text is shown as text; new cards are saved on close', async () => {
  web.setResults('베타 출시', [{ title: '<img src=x onerror="window.pwned=1">베타 소식', description: '다음 달 <b>출시</b>', url: 'https://pages.test/r1' }]);
  web.setResults('GPU 가격', [{ title: 'GPU 시세', description: '가격 동향', url: 'javascript:alert(1)' }]);
  chat.script('webKeywords', { content: JSON.stringify([{ keyword: 'GPU 가격', query: 'GPU 가격', confidence: 0.9 }]) });
  chat.script('cardSummary', { content: '{"summary":"짧은 요약입니다."}' }, { content: '{"summary":"짧은 요약입니다."}' });

  const id = await newMemoInNewFolder(page(), '검색', '검색 메모');
  await page().keyboard.type("회의: '베타 출시' 일정과 GPU 가격");
  await page().waitForSelector('.live-search-panel');

  await page().keyboard.down('Shift');
  await page().keyboard.press('Enter');
  await page().keyboard.up('Shift');
  await poll(() => page().$$eval('.meeting-card', (all) => all.map((el) => el.getAttribute('data-keyword')).sort())).toEqual(['GPU 가격', '베타 출시']);
  // Brave is asked 1.1 seconds apart, with the key and the query of each card.
  const searches = web.searches('brave');
  expect(searches.map((r) => r.params.find(([name]) => name === 'q')?.[1])).toEqual(['베타 출시', 'GPU 가격']);
  expect(searches[1].atMs - searches[0].atMs).toBeGreaterThanOrEqual(1000);
  expect(await page().$eval('.meeting-card[data-keyword="베타 출시"] .meeting-card-summary', (el) => el.textContent)).toBe('짧은 요약입니다.');
  // The Shift+Enter searched instead of breaking the line.
  await poll(async () => (await invokeInPage(page(), 'plugin:sql|select', { db: 'sqlite:corvik-note.db', query: 'SELECT content FROM project_items WHERE id = ?', values: [id] })).value).toEqual([
    { content: "회의: '베타 출시' 일정과 GPU 가격" },
  ]);

  // The detail dialog: HTML in a web title stays text, a javascript: address is no link.
  chat.script('detailSearch', { content: '{"title":"GPU 가격","summary":"자세한 <b>설명</b>","sources":[{"title":"<i>출처</i>","url":"javascript:alert(2)"},{"title":"정상","url":"https://pages.test/r2"}]}' });
  await page().$eval('.meeting-card[data-keyword="GPU 가격"] .meeting-card-actions button', (button) => (button as HTMLElement).click());
  await poll(() => page().$eval('.search-detail-modal', (el) => el.textContent)).toContain('자세한 <b>설명</b>');
  expect(await page().$$eval('.search-detail-modal a', (all) => all.map((a) => a.getAttribute('href')))).toEqual(['https://pages.test/r2']);
  expect(await page().$eval('.search-detail-modal', (el) => el.textContent)).toContain('<i>출처</i>');
  expect(await page().evaluate(() => (window as unknown as { pwned?: number }).pwned)).toBeUndefined();
  await page().keyboard.press('Escape');
  await poll(() => page().$('.search-detail-modal')).toBeNull();

  await page().click('.board-editor-close');
  await poll(async () => {
    const answer = await invokeInPage(page(), 'plugin:sql|select', {
      db: 'sqlite:corvik-note.db',
      query: 'SELECT keyword FROM project_item_search_cards WHERE item_id = ? ORDER BY id',
      values: [id],
    });
    return (answer.value as { keyword: string }[]).map((row) => row.keyword).sort();
  }).toEqual(['GPU 가격', '베타 출시']);
});

describe('the live search panel stays inside the window', () => {
  /** The panel's drawn box, and the window's width. */
  const panelBox = () =>
    page().$eval('.live-search-host', (host) => {
      const box = host.getBoundingClientRect();
      const handle = host.querySelector('.live-search-collapse')!.getBoundingClientRect();
      return { left: Math.min(box.left, handle.left), right: Math.max(box.right, handle.right), width: box.width, window: innerWidth };
    });
  const toggle = (title: string) => page().click(`.live-search-collapse[title="${title}"]`);

  test.each([
    [1280, 'canvas'],
    [1280, 'list'],
    [1440, 'canvas'],
    [1440, 'list'],
  ] as const)('%i px wide, %s mode: the panel opened lies in sight', async (width, mode) => {
    await page().setViewport({ width, height: 800 });
    try {
      await newMemoInNewFolder(page(), `패널 ${width} ${mode}`, '패널 메모');
      await page().keyboard.type('베타 출시 일정');
      await page().waitForSelector('.live-search-host');
      if (await page().$('.live-search-collapse[title="실시간 검색 패널 접기"]')) await toggle('실시간 검색 패널 접기');
      await poll(async () => (await panelBox()).width).toBe(0);
      if (mode === 'canvas') {
        // Opened beside the editor, which is then pushed against the window's right edge: no room beside it.
        await toggle('실시간 검색 패널 펼치기');
        const grip = (await (await page().$('.board-editor-grip'))!.boundingBox())!;
        await page().mouse.move(grip.x + 5, grip.y + 5);
        await page().mouse.down();
        await page().mouse.move(width - 120, grip.y + 5, { steps: 10 });
        await page().mouse.up();
      } else {
        // The board cannot scroll here: the collapsed handle is in sight as well.
        await page().click('button[title^="목록 보기"]');
        await page().waitForSelector('.board-editor.fullscreen.memo');
        const collapsed = await panelBox();
        expect(collapsed.left).toBeGreaterThanOrEqual(0);
        expect(collapsed.right).toBeLessThanOrEqual(width);
        await toggle('실시간 검색 패널 펼치기');
      }
      await poll(async () => (await panelBox()).width).toBeGreaterThanOrEqual(320);
      await poll(panelBox).toMatchObject({ window: width });
      const open = await panelBox();
      expect(open.left).toBeGreaterThanOrEqual(0);
      expect(open.right).toBeLessThanOrEqual(width);
    } finally {
      if (mode === 'list') {
        await page().focus('.board-editor.fullscreen .board-editor-title');
        await page().keyboard.press('Escape');
      }
      await page().click('.board-editor-close');
      await page().setViewport({ width: 1400, height: 900 });
    }
  });
});
