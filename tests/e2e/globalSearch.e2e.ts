// The global search in the real program: typing in the header box shows the
// matching cards with the query's words marked, a row opens its folder and
// card, and Enter without any AI configured shows what the searches answer.
import type { ElementHandle, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { invokeInPage, launchDesktopApp, type RunningApp } from './harness';

let app: RunningApp;
const page = (): Page => app.page;

async function sql(query: string, values: unknown[] = []): Promise<unknown> {
  const command = query.trimStart().toUpperCase().startsWith('SELECT') ? 'plugin:sql|select' : 'plugin:sql|execute';
  const answer = await invokeInPage(page(), command, { db: 'sqlite:corvik-note.db', query, values });
  if (!answer.ok) throw new Error(String(answer.error));
  return answer.value;
}

async function makeFolder(name: string): Promise<number> {
  await page().type('.task-project-add input', name);
  await page().keyboard.press('Enter');
  await page().waitForFunction(
    (wanted) => [...document.querySelectorAll('.task-project-name')].some((el) => el.textContent === wanted),
    { timeout: 10_000 },
    name,
  );
  const [row] = (await sql('SELECT id FROM projects WHERE name = ?', [name])) as { id: number }[];
  return row.id;
}

async function makeCard(folderId: number, title: string, content: string): Promise<number> {
  const done = (await sql('INSERT INTO project_items (project_id, kind, title, content) VALUES (?, ?, ?, ?)', [
    folderId,
    'memo',
    title,
    content,
  ])) as { lastInsertId: number };
  return done.lastInsertId;
}

/** What the panel shows: its headings and notes, and each row's title with its marked words. */
function panel() {
  return page().evaluate(() => {
    const list = document.querySelector('.task-search-panel');
    if (!list) return null;
    return {
      lines: [...list.querySelectorAll('.global-search-heading, .global-search-note')].map((el) => el.textContent),
      rows: [...list.querySelectorAll('.global-search-row')].map((row) => ({
        title: row.querySelector('.global-search-row-title')?.textContent,
        marked: [...row.querySelectorAll('.global-search-row-title b.task-search-hl')].map((b) => b.textContent),
      })),
    };
  });
}

async function typeQuery(text: string) {
  const box = '.task-global-search input';
  await page().click(box, { clickCount: 3 });
  await page().keyboard.press('Backspace');
  await page().type(box, text);
}

describe('global search', () => {
  beforeAll(async () => {
    app = await launchDesktopApp();
  });

  afterAll(async () => {
    await app?.stop({ removeHome: true });
  });

  test('typing shows highlighted rows; a row opens its folder and card', async () => {
    const meetings = await makeFolder('회의');
    await makeFolder('작업');
    const minutes = await makeCard(meetings, '주간 회의록', '월요일 회의록 정리');
    await makeCard(meetings, '장보기', '우유와 계란');

    await typeQuery('회의록');
    await expect.poll(panel, { timeout: 10_000 }).toEqual({
      lines: ['폴더', '키워드'],
      rows: [
        { title: '회의', marked: ['회의'] },
        { title: '주간 회의록', marked: ['회의록'] },
      ],
    });

    const minutesRow = await page().evaluateHandle(() =>
      [...document.querySelectorAll('.task-search-panel .global-search-row')].find((row) => row.textContent?.includes('주간 회의록')),
    );
    await (minutesRow as ElementHandle<Element>).click();
    await page().waitForFunction(() => document.querySelector('.task-project-title')?.textContent === '회의', {
      timeout: 10_000,
    });
    await page().waitForSelector(`.board-editor[data-editor-id="${minutes}"]`, { timeout: 10_000 });
    expect(await panel()).toBeNull();
  });

  test('Enter without AI configured: no keywords extracted, and the similar search names the missing key', async () => {
    await typeQuery('없는말');
    await expect.poll(panel, { timeout: 10_000 }).toEqual({ lines: ['키워드 일치 없음 — Enter로 AI 검색'], rows: [] });

    await page().keyboard.press('Enter');
    await expect.poll(panel, { timeout: 10_000 }).toEqual({
      lines: [
        '키워드 일치 없음',
        '추출된 키워드 없음',
        '유사 결과',
        'OpenAI API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.',
      ],
      rows: [],
    });

    await page().keyboard.press('Escape');
    expect(await panel()).toBeNull();
  });

  test('Ctrl+F opens the modal with the query selected; Escape closes it', async () => {
    await page().keyboard.down('Control');
    await page().keyboard.press('f');
    await page().keyboard.up('Control');
    await page().waitForSelector('.global-search-modal input', { timeout: 10_000 });
    const selected = await page().evaluate(() => {
      const input = document.querySelector<HTMLInputElement>('.global-search-modal input')!;
      return document.activeElement === input ? input.value.slice(input.selectionStart!, input.selectionEnd!) : null;
    });
    expect(selected).toBe('없는말');
    await page().keyboard.press('Escape');
    await page().waitForFunction(() => !document.querySelector('.global-search-modal'), { timeout: 10_000 });
  });
});
