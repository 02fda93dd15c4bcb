// The desktop frame and the folder sidebar in the real program: what a user
// sees after a fresh start, folders made, renamed, nested by a real drag with
// the mouse, remembered across a reload and deleted after the confirmation,
// the settings page with its key fields, the keyboard, and the error toast.
import type { ElementHandle, Page } from 'puppeteer-core';
import { afterEach, describe, expect, test } from 'vitest';
import { invokeInPage, launchApp, type RunningApp } from './harness';
import { dragWithMouse as dragWithMouseOn } from './mouseDrag';

let app: RunningApp | undefined;

afterEach(async () => {
  await app?.stop({ removeHome: true });
  app = undefined;
});

async function start(): Promise<Page> {
  app = await launchApp();
  await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  return app.page;
}

const view = (page: Page) => page.$eval('.task-main', (main) => main.getAttribute('data-view'));

function poll<T>(read: () => Promise<T>) {
  return expect.poll(read, { timeout: 10_000 });
}

/** Rows of the folder list as the user reads them: name and indentation. */
function rows(page: Page) {
  return page.$$eval('.task-project-row', (all) =>
    all.map((row) => ({
      name: row.querySelector('.task-project-name')!.textContent,
      indent: getComputedStyle(row).paddingLeft,
      selected: row.classList.contains('selected'),
    })),
  );
}

async function row(page: Page, name: string): Promise<ElementHandle<Element>> {
  const handle = await page.waitForFunction(
    (wanted) => [...document.querySelectorAll('.task-project-row')].find((r) => r.querySelector('.task-project-name')?.textContent === wanted),
    { timeout: 10_000 },
    name,
  );
  return handle as ElementHandle<Element>;
}

async function createFolder(page: Page, name: string): Promise<void> {
  await page.type('.task-project-add input', name);
  await page.keyboard.press('Enter');
  await row(page, name);
}

function sql(page: Page, query: string, values: unknown[] = []) {
  return invokeInPage(page, query.trimStart().toUpperCase().startsWith('SELECT') ? 'plugin:sql|select' : 'plugin:sql|execute', {
    db: 'sqlite:corvik-note.db',
    query,
    values,
  });
}

/** A real drag with the mouse from one element to another, held there for `holdMs` before the drop. */
const dragWithMouse = (page: Page, from: ElementHandle<Element>, to: ElementHandle<Element>, holdMs: number) =>
  dragWithMouseOn(page, app!.display, from, async () => to, { holdMs });

describe('desktop frame', () => {
  test('a fresh start shows the frame and lands on home', async () => {
    const page = await start();
    expect(await view(page)).toBe('home');
    // The document's own loading line is gone once the layout has drawn.
    expect(await page.$('.boot-loading')).toBeNull();
    expect(await page.$eval('.memo-view-title', (title) => [title.getAttribute('title'), title.textContent])).toEqual(['홈 화면', '닐크노트']);
    expect(await page.$$eval('.task-header-settings', (buttons) => buttons.map((b) => b.getAttribute('title')))).toEqual(['기능 추가·수정 요청하기', '도움말 (F1)', '설정']);
    expect(await page.$eval('.task-project-add input', (input) => input.getAttribute('placeholder'))).toBe('새 폴더...');
    expect(await rows(page)).toEqual([]);
    expect(await page.title()).toBe('Nilk');
  });

  test('folders are created, renamed, nested by dragging and remembered across a reload', async () => {
    const page = await start();
    await createFolder(page, '작업');
    expect(await view(page)).toBe('folder');
    expect(await page.$eval('.task-project-title', (title) => title.textContent)).toBe('작업');

    // Rename in place above the board.
    await page.click('.task-project-title');
    await page.waitForSelector('input.task-project-title');
    await page.keyboard.down('Control');
    await page.keyboard.press('a');
    await page.keyboard.up('Control');
    await page.keyboard.type('프로젝트');
    await page.keyboard.press('Enter');
    await row(page, '프로젝트');
    // Escape puts the old name back; a blank name is not saved.
    for (const [typed, key] of [['버려질 이름', 'Escape'], ['   ', 'Enter']]) {
      await page.click('.task-project-title');
      await page.waitForSelector('input.task-project-title');
      await page.keyboard.down('Control');
      await page.keyboard.press('a');
      await page.keyboard.up('Control');
      await page.keyboard.type(typed!);
      await page.keyboard.press(key as 'Escape' | 'Enter');
      await page.waitForSelector('button.task-project-title');
      expect(await page.$eval('.task-project-title', (title) => title.textContent)).toBe('프로젝트');
    }

    await createFolder(page, '하위');
    expect(await rows(page)).toEqual([
      { name: '프로젝트', indent: '10px', selected: false },
      { name: '하위', indent: '10px', selected: true },
    ]);

    // Held over the other row for more than a second, then dropped: nested.
    await dragWithMouse(page, await row(page, '하위'), await row(page, '프로젝트'), 1500);
    await poll(() => rows(page)).toEqual([
      { name: '프로젝트', indent: '10px', selected: false },
      { name: '하위', indent: '26px', selected: true },
    ]);
    const stored = await sql(page, 'SELECT p.name, parent.name AS parent FROM projects p LEFT JOIN projects parent ON parent.id = p.parent_id ORDER BY p.id');
    expect(stored).toMatchObject({ ok: true, value: [{ name: '프로젝트', parent: null }, { name: '하위', parent: '프로젝트' }] });

    // What the first commit that holds the folder rows shows, before any effect has run.
    await page.evaluateOnNewDocument(() => {
      new MutationObserver((_, observer) => {
        const drawn = document.querySelectorAll('.task-project-row');
        if (drawn.length === 0) return;
        (window as unknown as { firstCommit: unknown }).firstCommit = {
          selected: [...drawn].map((row) => row.classList.contains('selected')),
          home: document.querySelector('.home-dashboard') !== null,
        };
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await page.reload();
    await page.waitForSelector('.task-main:not([data-view="loading"])');
    // The program opens on home; the remembered folder is selected in the list, from its first frame on.
    // The home's calendar and lists follow in a later frame, so that the list's frame is a light one.
    expect(await page.evaluate(() => (window as unknown as { firstCommit: unknown }).firstCommit)).toEqual({ selected: [false, true], home: false });
    expect(await view(page)).toBe('home');
    expect(await rows(page)).toEqual([
      { name: '프로젝트', indent: '10px', selected: false },
      { name: '하위', indent: '26px', selected: true },
    ]);
    // Its row leaves home for its board.
    await (await row(page, '하위')).click();
    expect(await view(page)).toBe('folder');
    expect(await page.$eval('.task-project-title', (title) => title.textContent)).toBe('하위');

    // A second click on the selected parent folds its children away, and the fold is stored.
    const childrenHidden = () => page.$eval('.task-project-children', (children) => children.getAttribute('aria-hidden'));
    // The parent's icon is an open folder while its children show, and takes the folder's colour, as its name does.
    const parentIcon = () =>
      page.$eval('.task-project-row .task-project-icon', (icon) => ({
        open: icon.classList.contains('open'),
        colour: getComputedStyle(icon).backgroundColor === getComputedStyle(icon.nextElementSibling!).color,
      }));
    await (await row(page, '프로젝트')).click();
    expect(await childrenHidden()).toBe('false');
    expect(await parentIcon()).toEqual({ open: true, colour: true });
    await (await row(page, '프로젝트')).click();
    expect(await childrenHidden()).toBe('true');
    expect(await parentIcon()).toEqual({ open: false, colour: true });
    await poll(() => sql(page, "SELECT collapsed FROM projects WHERE name = '프로젝트'")).toMatchObject({ value: [{ collapsed: 1 }] });
    await poll(() => page.$eval('.task-project-children', (children) => children.getBoundingClientRect().height)).toBe(0);
  });

  test('a quick drop on a root row reorders instead of nesting', async () => {
    const page = await start();
    for (const name of ['하나', '둘', '셋']) await createFolder(page, name);
    await dragWithMouse(page, await row(page, '셋'), await row(page, '하나'), 0);
    await poll(async () => (await rows(page)).map((r) => [r.name, r.indent])).toEqual([
      ['셋', '10px'],
      ['하나', '10px'],
      ['둘', '10px'],
    ]);
    await page.reload();
    await page.waitForSelector('.task-project-row');
    expect((await rows(page)).map((r) => r.name)).toEqual(['셋', '하나', '둘']);
  });

  test('a folder is deleted only after the confirmation, asking again when it holds cards', async () => {
    const page = await start();
    await createFolder(page, '버릴 폴더');
    const [{ id }] = ((await sql(page, 'SELECT id FROM projects')) as { value: { id: number }[] }).value;
    await sql(page, "INSERT INTO project_items (project_id, kind, title, uid) VALUES (?, 'todo', '할 일', 'aaaaaaaaaaaaaaaa')", [id]);
    await page.reload();
    await page.waitForSelector('.task-project-row');

    const remove = async () => {
      const target = await row(page, '버릴 폴더');
      await target.hover();
      await (await target.$('button[title^="폴더 삭제"]'))!.click();
      await page.waitForSelector('.confirm-dialog');
    };
    const messages = () => page.$$eval('.confirm-message', (all) => all.map((m) => m.textContent));
    const answer = async (text: string) => {
      const buttons = await page.$$('.confirm-dialog:last-of-type button');
      for (const button of buttons) if ((await button.evaluate((b) => b.textContent)) === text) return button.click();
      throw new Error(`no button ${text}`);
    };

    await remove();
    expect(await messages()).toEqual([
      "⚠️ '버릴 폴더' 폴더를 삭제하면 폴더 안의 모든 메모·할 일이 전부 함께 삭제됩니다. 삭제된 데이터는 절대 복구할 수 없습니다. 정말 삭제할까요?",
    ]);
    await answer('취소');
    await poll(messages).toEqual([]);
    expect((await rows(page)).map((r) => r.name)).toEqual(['버릴 폴더']);

    await remove();
    await answer('삭제');
    await poll(messages).toEqual([
      "⚠️ '버릴 폴더' 폴더를 삭제하면 폴더 안의 모든 메모·할 일이 전부 함께 삭제됩니다. 삭제된 데이터는 절대 복구할 수 없습니다. 정말 삭제할까요?",
      '⚠️ 폴더 안의 할 일 1건이 전부 삭제됩니다. 정말 삭제할까요?',
    ]);
    expect((await rows(page)).map((r) => r.name)).toEqual(['버릴 폴더']);
    await answer('삭제');
    await poll(messages).toEqual([]);
    await poll(() => rows(page)).toEqual([]);
    expect(await sql(page, 'SELECT COUNT(*) AS n FROM project_items')).toMatchObject({ value: [{ n: 0 }] });

    // Away from home with no folder left: the empty state.
    await createFolder(page, '마지막');
    const last = await row(page, '마지막');
    // Escape closes the folder menu.
    await last.click({ button: 'right' });
    await page.waitForSelector('.folder-context-menu');
    await page.keyboard.press('Escape');
    await poll(() => page.$('.folder-context-menu')).toBeNull();
    await last.click({ button: 'right' });
    await page.click('.folder-context-menu button.danger');
    await answer('삭제');
    await poll(() => view(page)).toBe('empty');
    expect(await page.$eval('.task-empty', (empty) => empty.textContent)).toBe('아직 폴더가 없습니다왼쪽 사이드바에서 새 폴더를 만들어 시작하세요.');
  });

  test('the settings page has its six tabs; a typed key is stored protected and shown masked', async () => {
    const page = await start();
    await page.click('.task-header-settings[title="설정"]');
    await page.waitForSelector('.task-settings-page');
    expect(await page.$$eval('.task-settings-menu button', (tabs) => tabs.map((tab) => tab.textContent))).toEqual([
      'AI 설정',
      '테마 및 서식',
      '서버 설정',
      '데이터 동기화',
      '저장소 변경',
      '업데이트',
    ]);
    const placeholder = () => page.$eval('input[name="brave_search_api_key"]', (input) => input.getAttribute('placeholder'));
    expect(await placeholder()).toBe('미설정');

    const secret = 'BSAk3yOfTheUser0123456789';
    await page.type('input[name="brave_search_api_key"]', `  ${secret} `);
    await page.click('.settings-save');
    await page.waitForSelector('.settings-saved');
    expect(await placeholder()).toBe('BSAk3***');
    expect(await page.$eval('input[name="brave_search_api_key"]', (input) => (input as HTMLInputElement).value)).toBe('');

    const stored = (await sql(page, "SELECT value FROM app_settings WHERE key = 'brave_search_api_key'")) as { value: { value: string }[] };
    expect(stored.value).toHaveLength(1);
    expect(stored.value[0]!.value).not.toContain(secret);
    expect(stored.value[0]!.value).not.toContain('BSAk3y');

    // Closed and opened again: still only the masked form.
    await page.click('.task-header-settings[title="설정"]');
    await page.waitForSelector('.task-settings-page', { hidden: true });
    await page.click('.task-header-settings[title="설정"]');
    await page.waitForSelector('.task-settings-page');
    await poll(placeholder).toBe('BSAk3***');
    expect(await page.$eval('input[name="task_openai_api_key"]', (input) => input.getAttribute('placeholder'))).toBe('미설정');
    expect(await page.$('.task-settings-notice')).toBeNull();

    // The same key sealed with a key file this user no longer has: read as not set, asked for again,
    // and every other setting still loads.
    const sealed = stored.value[0]!.value;
    const foreign = sealed.slice(0, -8) + [...sealed.slice(-8)].map((c) => (c === 'A' ? 'B' : 'A')).join('');
    await sql(page, "UPDATE app_settings SET value = ? WHERE key = 'brave_search_api_key'", [foreign]);
    await sql(page, "INSERT INTO app_settings (key, value) VALUES ('search_keyword_range', '60')");
    await page.click('.task-header-settings[title="설정"]');
    await page.waitForSelector('.task-settings-page', { hidden: true });
    await page.click('.task-header-settings[title="설정"]');
    expect(await (await page.waitForSelector('.task-settings-notice'))!.evaluate((el) => el.textContent)).toBe(
      '저장된 키를 읽을 수 없습니다. 키를 다시 입력해 주세요.',
    );
    expect(await placeholder()).toBe('읽을 수 없음 · 다시 입력');
    expect(await page.$eval('input[name="search-keyword-range"][value="60"]', (input) => (input as HTMLInputElement).checked)).toBe(true);
    expect(await page.$('.task-error-toast')).toBeNull();
  });

  test('F1, Escape and Ctrl+F act as the frame says', async () => {
    const page = await start();
    // A listener added after the frame's sees whether it took the key.
    await page.evaluate(() => {
      window.addEventListener('keydown', (event) => ((window as unknown as { taken: boolean }).taken = event.defaultPrevented));
    });
    const ctrlF = async () => {
      await page.keyboard.down('Control');
      await page.keyboard.press('f');
      await page.keyboard.up('Control');
      return page.evaluate(() => (window as unknown as { taken: boolean }).taken);
    };

    expect(await ctrlF()).toBe(true);
    await page.waitForSelector('.global-search-modal input', { timeout: 10_000 });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.global-search-modal'), { timeout: 10_000 });

    // Arrow keys walk the folders from home.
    await createFolder(page, '첫째');
    await createFolder(page, '둘째');
    await page.click('.memo-view-title');
    await page.keyboard.press('ArrowDown');
    await poll(() => view(page)).toBe('folder');
    expect(await page.$eval('.task-project-title', (title) => title.textContent)).toBe('첫째');
    await page.keyboard.press('ArrowDown');
    await poll(() => page.$eval('.task-project-title', (title) => title.textContent)).toBe('둘째');
    await page.click('.memo-view-title');

    await page.click('.task-header-settings[title="설정"]');
    expect(await view(page)).toBe('settings');
    expect(await ctrlF()).toBe(false);
    await page.keyboard.press('Escape');
    await poll(() => view(page)).toBe('home');

    await page.click('.task-header-settings[title="설정"]');
    await page.keyboard.press('F1');
    await poll(() => view(page)).toBe('help');
    await page.keyboard.press('F1');
    expect(await view(page)).toBe('help');
    // Escape closes help, back to home.
    await page.keyboard.press('Escape');
    await poll(() => view(page)).toBe('home');

    // With a confirmation open, F1 does nothing.
    await (await row(page, '첫째')).click();
    const target = await row(page, '첫째');
    await target.hover();
    await (await target.$('button[title^="폴더 삭제"]'))!.click();
    await page.waitForSelector('.confirm-dialog');
    await page.keyboard.press('F1');
    expect(await view(page)).toBe('folder');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.confirm-dialog', { hidden: true });
  });

  test('a failing data call shows its message in the error toast for about three seconds', async () => {
    const page = await start();
    await createFolder(page, '사라질 폴더');
    const [{ id }] = ((await sql(page, 'SELECT id FROM projects')) as { value: { id: number }[] }).value;
    // The folder goes behind the page's back; renaming it then fails in the data API.
    await sql(page, 'DELETE FROM projects WHERE id = ?', [id]);
    await page.click('.task-project-title');
    await page.waitForSelector('input.task-project-title');
    await page.keyboard.type('새 이름');
    await page.keyboard.press('Enter');
    const toast = await page.waitForSelector('.task-error-toast');
    const shownAt = Date.now();
    expect(await toast!.evaluate((element) => [element.textContent, getComputedStyle(element).right, getComputedStyle(element).bottom])).toEqual([
      `Project ${id} not found`,
      '20px',
      '20px',
    ]);
    await page.waitForSelector('.task-error-toast', { hidden: true, timeout: 10_000 });
    const shownFor = Date.now() - shownAt;
    expect(shownFor).toBeGreaterThan(2_500);
    expect(shownFor).toBeLessThan(4_500);
  });

  test('folders written behind the page appear after a data-changed event', async () => {
    const page = await start();
    await sql(page, "INSERT INTO projects (name, uid) VALUES ('가져온 폴더', 'bbbbbbbbbbbbbbbb')");
    expect(await rows(page)).toEqual([]);
    await invokeInPage(page, 'plugin:event|emit', { event: 'data-changed', payload: 'vault' });
    await poll(async () => (await rows(page)).map((r) => r.name)).toEqual(['가져온 폴더']);
  });

  test('what the device remembers applies at the next start: a narrowed sidebar, the dark theme', async () => {
    const page = await start();
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBeNull();
    await page.click('.task-sidebar-toggle[title="폴더 목록 접기"]');
    await page.waitForSelector('.task-sidebar.narrowed');
    expect(await page.$('.task-project-add input')).toBeNull();
    await page.evaluate(() => localStorage.setItem('app_theme', 'dark'));
    await page.reload();
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
    await page.waitForSelector('.task-sidebar-toggle[title="폴더 목록 펼치기"]');
    expect(await page.$eval('.task-sidebar', (sidebar) => sidebar.getBoundingClientRect().width)).toBe(40);
  });
});
