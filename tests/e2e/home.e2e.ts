// The home dashboard, the theme, emoji in folder names, help, and the
// feature-request dialog with the screen inspector, in the real program. The
// holiday service's fixed host reaches a fake through the test host override;
// the feature requests go to a fake server set as the server address. One
// start covers the checks; a second start shows the stored theme on the first
// frame and takes the holidays from the cache without a request.
import type { ElementHandle, Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { startFeedbackServer, type FakeFeedbackServer } from '../fakes/feedbackServer';
import { startHolidayService, type FakeHolidayService } from '../fakes/holidayService';
import { invokeInPage, launchApp, type RunningApp } from './harness';

let holidays: FakeHolidayService;
let feedback: FakeFeedbackServer;
let app: RunningApp | undefined;

beforeAll(async () => {
  holidays = await startHolidayService();
  feedback = await startFeedbackServer();
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await holidays.close();
  await feedback.close();
});

const pad = (n: number) => String(n).padStart(2, '0');
const ymd = (date: Date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 10_000 });

function sql(page: Page, query: string, values: unknown[] = []) {
  const select = query.trimStart().toUpperCase().startsWith('SELECT');
  return invokeInPage(page, select ? 'plugin:sql|select' : 'plugin:sql|execute', { db: 'sqlite:corvik-note.db', query, values });
}

async function buttonWithText(page: Page, selector: string, text: string): Promise<ElementHandle<Element>> {
  const handle = await page.waitForFunction(
    (css, wanted) => [...document.querySelectorAll(css)].find((element) => element.textContent?.trim() === wanted),
    { timeout: 10_000 },
    selector,
    text,
  );
  return handle as ElementHandle<Element>;
}

async function start(home?: string): Promise<Page> {
  app = await launchApp({ home, env: { NILK_TEST_HOSTS: `date.nager.at=${holidays.origin}` } });
  await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  return app.page;
}

test('home, calendar, emoji, theme, help and feedback; the next start is dark from its first frame', async () => {
  const now = new Date();
  const year = now.getFullYear();
  // A holiday in this month (its name holding markup), and lists for the neighbouring years of the grid.
  const holidayDate = `${year}-${pad(now.getMonth() + 1)}-${now.getDate() === 10 ? '11' : '10'}`;
  holidays.setYear(year, [
    { date: holidayDate, localName: '<b>시험</b>의 날' },
    { date: holidayDate, localName: '둘째 이름' },
  ]);
  holidays.setYear(year - 1, [{ date: `${year - 1}-12-25`, localName: '기독탄신일' }]);
  holidays.setYear(year + 1, [{ date: `${year + 1}-01-01`, localName: '신정' }]);

  const page = await start();

  // The calendar shows the fake's holidays in red, names as text.
  const cell = await page.waitForSelector(`.home-cal-cell.holiday[data-date="${holidayDate}"]`, { timeout: 15_000 });
  expect(await cell!.evaluate((c) => c.querySelector('.home-cal-holiday')!.textContent)).toBe('<b>시험</b>의 날, 둘째 이름');
  expect(await cell!.evaluate((c) => c.querySelector('b'))).toBeNull();
  const red = await page.evaluate(() => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--accent-red)';
    document.querySelector('.home-dashboard')!.append(probe);
    const color = getComputedStyle(probe).color;
    probe.remove();
    return color;
  });
  expect(await cell!.evaluate((c) => getComputedStyle(c).color)).toBe(red);
  expect(await page.$eval('.home-cal-cell.today .home-cal-day', (day) => day.textContent)).toBe(String(now.getDate()));
  const askedBefore = holidays.requests(year);
  expect(askedBefore).toBe(1);

  // A folder with a favourite memo and an overdue to-do written behind the page: home lists them after "data-changed".
  expect(await page.$eval('.home-fav-list', (list) => list.textContent)).toBe('카드의 별 아이콘을 눌러 즐겨찾기에 추가하세요.');
  await sql(page, "INSERT INTO projects (name, uid) VALUES ('일터', 'cccccccccccccccc')");
  const [{ id: folderId }] = (await sql(page, "SELECT id FROM projects WHERE name = '일터'")).value as { id: number }[];
  const yesterday = ymd(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1));
  await sql(page, "INSERT INTO project_items (project_id, kind, title, content, favorite) VALUES (?, 'memo', '회의록', '안건 정리', 1)", [folderId]);
  await sql(page, "INSERT INTO project_items (project_id, kind, content, due_date) VALUES (?, 'todo', '- [x] 자료 모으기\n- [ ] 보고서 쓰기', ?)", [
    folderId,
    yesterday,
  ]);
  await invokeInPage(page, 'plugin:event|emit', { event: 'data-changed', payload: 'vault' });
  await page.waitForFunction(() => document.querySelector('.home-fav-list')?.textContent?.includes('회의록'), { timeout: 10_000 });
  expect(await page.$eval('.home-fav-list .home-row', (row) => row.textContent)).toBe('회의록안건 정리일터');
  const due = await page.waitForSelector('.home-todo-list .home-todo-due');
  expect(await due!.evaluate((d) => [d.textContent, d.classList.contains('overdue'), getComputedStyle(d).fontWeight])).toEqual([
    `~${yesterday.slice(5)}`,
    true,
    '700',
  ]);
  expect(await page.$$eval('.home-todo-entry', (entries) => entries.map((e) => [e.textContent, e.classList.contains('checked')]))).toEqual([
    ['✓자료 모으기', true],
    ['보고서 쓰기', false],
  ]);
  // A click on the row opens its folder.
  await page.click('.home-todo-list .home-row');
  await page.waitForSelector('.task-main[data-view="folder"]');

  // An emoji picked for the folder's name goes in at the end and is saved.
  await page.click('.task-main-header .emoji-picker-btn');
  await (await buttonWithText(page, '.emoji-picker-cell', '🔥')).click();
  await page.waitForSelector('input.task-project-title.editing');
  await page.keyboard.press('Enter');
  await poll(async () => (await sql(page, 'SELECT name FROM projects WHERE id = ?', [folderId])).value).toEqual([{ name: '일터🔥' }]);
  await page.waitForSelector('.task-project-row .emoji-in-text');
  expect(await page.$eval('.task-project-row .task-project-name', (name) => name.innerHTML)).toBe('일터<span class="emoji-in-text">🔥</span>');

  // F1 opens help on its first chapter, even after another was read; Escape closes it.
  await page.keyboard.press('F1');
  await page.waitForSelector('.help-page');
  await (await buttonWithText(page, '.help-menu-item', '실시간 검색')).click();
  await page.waitForFunction(() => document.querySelector('.help-text h1')?.textContent === '실시간 검색');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.help-page', { hidden: true });
  await page.keyboard.press('F1');
  await page.waitForFunction(() => document.querySelector('.help-text h1')?.textContent === '시작하기');
  await page.keyboard.press('Escape');

  // The server address and the dark theme from the settings.
  await page.click('.task-header-settings[title="설정"]');
  await (await buttonWithText(page, '.task-settings-tab', '서버 설정')).click();
  await page.type('.server-url-panel input', `${feedback.url}/`);
  await page.keyboard.press('Enter');
  await buttonWithText(page, '.settings-saved', '저장됨');
  expect(await page.$eval('.server-url-panel input', (input) => (input as HTMLInputElement).value)).toBe(feedback.url);
  await (await buttonWithText(page, '.task-settings-tab', '테마 및 서식')).click();
  await page.click('input[name="app-theme"][value="dark"]');
  await poll(() => page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
  expect(await page.$eval('.desktop-app', (frame) => getComputedStyle(frame).backgroundColor)).toBe('rgb(23, 18, 38)');
  await poll(async () => (await sql(page, "SELECT value FROM app_settings WHERE key = 'app_theme'")).value).toEqual([{ value: 'dark' }]);
  await page.click('.task-header-settings[title="설정"]');

  // A feature request naming a screen area picked with the inspector.
  await page.click('.task-header-settings[title="기능 추가·수정 요청하기"]');
  await page.waitForSelector('.feedback-text');
  await page.keyboard.type('폴더 줄이 좁아요 ');
  await page.click('.feedback-icon-btn[title="화면 영역 이름 찾기"]');
  await page.waitForSelector('.ui-inspector-layer');
  expect(await page.$eval('.feedback-backdrop', (backdrop) => (backdrop as HTMLElement).hidden)).toBe(true);
  const rowBox = (await (await page.$('.task-project-row'))!.boundingBox())!;
  await page.mouse.move(rowBox.x + 20, rowBox.y + rowBox.height / 2);
  await page.waitForFunction(() => document.querySelector('.ui-inspector-tag')?.textContent === '왼쪽 사이드바 › 폴더 목록 › 폴더 행');
  const highlighted = await page.$eval('.ui-inspector-box', (box) => (box as HTMLElement).getBoundingClientRect().toJSON());
  expect(highlighted).toMatchObject({ x: rowBox.x, y: rowBox.y, width: rowBox.width, height: rowBox.height });
  await page.mouse.click(rowBox.x + 20, rowBox.y + rowBox.height / 2);
  await page.waitForFunction(() => document.querySelector('.ui-inspector-hint span')?.textContent?.startsWith("'왼쪽 사이드바"));
  // Escape goes back to the dialog without closing it.
  await page.keyboard.press('Escape');
  await page.waitForSelector('.ui-inspector-layer', { hidden: true });
  const text = await page.$eval('.feedback-text', (area) => (area as HTMLTextAreaElement).value);
  expect(text).toBe('폴더 줄이 좁아요 [화면: 왼쪽 사이드바 › 폴더 목록 › 폴더 행] ');
  expect(await page.$eval('.feedback-counter', (counter) => counter.textContent)).toBe(`${text.length}/5000`);
  await (await buttonWithText(page, '.feedback-send', '보내기')).click();
  await buttonWithText(page, '.feedback-sent', '전송되었습니다. 소중한 의견 감사합니다!');
  expect(feedback.received).toEqual([
    {
      contentType: 'application/json',
      body: { content: text.trim(), version: expect.any(String), platform: 'Linux' },
    },
  ]);
  await page.waitForSelector('.feedback-dialog', { hidden: true, timeout: 5000 });

  // The next start: dark before the first frame, holidays from the cache.
  const home = app!.home;
  await app!.stop();
  app = undefined;
  const again = await start(home);
  expect(await again.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
  // Load the page once more, watching from before its first frame.
  await again.evaluateOnNewDocument(() => {
    const seen = { firstFrame: '', rootFilled: '' };
    (window as unknown as { __firstFrame: typeof seen }).__firstFrame = seen;
    requestAnimationFrame(() => {
      seen.firstFrame = `${document.documentElement.getAttribute('data-theme')}|${getComputedStyle(document.documentElement).backgroundColor}`;
    });
    new MutationObserver((_records, observer) => {
      const root = document.getElementById('root');
      if (root && root.childElementCount > 0) {
        seen.rootFilled = document.documentElement.getAttribute('data-theme') ?? 'none';
        observer.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await again.reload();
  await again.waitForSelector('.home-calendar');
  expect(await again.evaluate(() => (window as unknown as { __firstFrame: unknown }).__firstFrame)).toEqual({
    firstFrame: 'dark|rgb(23, 18, 38)',
    rootFilled: 'dark',
  });
  await again.waitForSelector(`.home-cal-cell.holiday[data-date="${holidayDate}"]`);
  expect(holidays.requests(year)).toBe(askedBefore);
});
