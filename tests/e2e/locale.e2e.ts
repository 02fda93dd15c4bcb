// The platform layer as a Korean desktop user meets it, in the real program
// started from a folder of its own (as a launcher or a terminal would): the
// web engine's Korean locale (languages, dates, numbers, its own texts, and
// the date fields of the desktop and mobile to-do editors as drawn), the save
// dialog in Korean, starting in the Pictures folder and remembering the last
// folder chosen, and emoji and Hangul drawn by real fonts. One start covers
// the checks; the mobile layout comes last.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { ElementHandle, Page, Protocol } from 'puppeteer-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchDesktopApp, makeHome, type RunningApp } from './harness';
import { openFolder } from './openFolder';
import { shotIntoPage } from './screenshotPixels';

let app: RunningApp;
let home: string;
const page = (): Page => app.page;
const poll = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 15_000 });

beforeAll(async () => {
  home = makeHome();
  mkdirSync(join(home, 'Pictures'));
  mkdirSync(join(home, 'launched-here'));
  app = await launchDesktopApp({ home, cwd: join(home, 'launched-here') });
}, 60_000);

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

/** What a date field shows, read from the engine's own drawing of it (its user-agent shadow tree). */
async function shownDate(selector: string): Promise<string> {
  const client = await page().createCDPSession();
  try {
    const { root } = await client.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await client.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { node } = await client.send('DOM.describeNode', { nodeId, depth: -1, pierce: true });
    const texts: string[] = [];
    const walk = (at: Protocol.DOM.Node, inside: boolean) => {
      const attributes = at.attributes ?? [];
      const pseudo = attributes[attributes.indexOf('pseudo') + 1];
      const editing = inside || (attributes.includes('pseudo') && pseudo === '-webkit-datetime-edit');
      if (at.nodeType === 3 && editing) texts.push(at.nodeValue);
      for (const child of [...(at.shadowRoots ?? []), ...(at.children ?? [])]) walk(child, editing);
    };
    walk(node, false);
    return texts.join('');
  } finally {
    await client.detach();
  }
}

/** Types a date into a date field the way a user does: its parts in the order the field shows them. */
/** Types the parts one after the other: a whole part moves the field on to the next by itself. */
async function typeDate(selector: string, parts: string[]) {
  await page().focus(selector);
  await page().keyboard.type(parts.join(''));
}

test('the web engine reads Korean: languages asked for, dates, numbers and its own messages', async () => {
  const seen = await page().evaluate(() => {
    const required = document.createElement('input');
    required.required = true;
    return {
      language: navigator.language,
      languages: [...navigator.languages],
      locale: Intl.DateTimeFormat().resolvedOptions().locale,
      date: new Date(2026, 11, 15).toLocaleDateString(),
      weekday: new Date(2026, 11, 15).toLocaleDateString(undefined, { weekday: 'long' }),
      number: (1234567.5).toLocaleString(),
      validation: required.validationMessage,
    };
  });
  expect(seen).toEqual({
    language: 'ko-KR',
    languages: ['ko-KR', 'ko'],
    locale: 'ko',
    date: '2026. 12. 15.',
    weekday: '화요일',
    number: '1,234,567.5',
    validation: '이 입력란을 작성하세요.',
  });
});

test('the desktop to-do editor\'s due date reads year, month, day: "2026. 12. 15."', async () => {
  await openFolder(page(), '날짜');
  await page().click('.board-topbar button[title="새 할 일 카드 추가"]');
  const field = '.board-editor-due input';
  await page().waitForSelector(field);
  expect(await shownDate(field)).toBe('연도. 월. 일.');
  await typeDate(field, ['2026', '12', '15']);
  expect(await page().$eval(field, (input) => (input as HTMLInputElement).value)).toBe('2026-12-15');
  expect(await shownDate(field)).toBe('2026. 12. 15.');
  await page().click('.board-editor-close');
  await page().waitForSelector('.board-editor', { hidden: true });
});

test('the save dialog reads Korean, starts in Pictures and not where the program was started, and remembers the folder chosen', async () => {
  const xdotool = (...args: string[]) =>
    execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: app.display }, timeout: 15_000 }).toString();
  const saveDialogs = () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', '^다른 이름으로 저장$').split('\n').filter(Boolean);
    } catch {
      return [];   // none yet
    }
  };
  const saveImage = async (typedPath?: string) => {
    await page().click('.board-editor-menu-btn');
    await page().click('.board-editor-menu button[title="제목과 본문을 PNG 이미지로 저장"]');
    await poll(() => saveDialogs().length).toBe(1);
    if (typedPath) {
      xdotool('key', '--clearmodifiers', 'ctrl+a');
      xdotool('type', '--delay', '20', typedPath);
    }
    xdotool('key', 'Return');
    await poll(() => saveDialogs().length).toBe(0);
  };

  await openFolder(page(), '저장');
  await page().click('.board-topbar button[title="새 메모 카드 추가"]');
  await page().waitForSelector('.board-editor-title');
  await page().keyboard.type('사진 메모');
  const pictures = join(home, 'Pictures', '사진 메모.png');
  await saveImage();
  await poll(() => existsSync(pictures)).toBe(true);
  expect(existsSync(join(home, 'launched-here', '사진 메모.png'))).toBe(false);

  // Another folder typed into the dialog: the next image save starts there.
  const chosen = join(home, 'archive');
  mkdirSync(chosen);
  await saveImage(join(chosen, 'first.png'));
  await poll(() => existsSync(join(chosen, 'first.png'))).toBe(true);
  rmSync(pictures);
  await saveImage();
  await poll(() => existsSync(join(chosen, '사진 메모.png'))).toBe(true);
  expect(existsSync(pictures)).toBe(false);
  await page().click('.board-editor-close');
});

test('emoji are drawn in colour and Hangul by a Korean font, not as empty boxes', async () => {
  await openFolder(page(), '글꼴');
  await page().click('.task-main-header .emoji-picker-btn');
  await page().waitForSelector('.emoji-picker-grid .emoji-picker-cell');
  await shotIntoPage(page(), '.emoji-picker-grid');
  // The picker as the screen shows it: a missing emoji font leaves grey box
  // outlines, a colour one paints most cells in colour.
  const colourful = await page().evaluate(() => {
    const { data } = window.nilkShot!;
    let coloured = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 80) coloured++;
    }
    return coloured / (data.length / 4);
  });
  expect(colourful).toBeGreaterThan(0.05);
  await page().keyboard.press('Escape');

  // Without a Korean font every syllable would be the same empty box.
  const distinct = await page().evaluate(() => {
    const family = getComputedStyle(document.querySelector('.task-project-name')!).fontFamily;
    const draw = (text: string) => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 40;
      const context = canvas.getContext('2d')!;
      context.font = `32px ${family}`;
      context.fillText(text, 2, 32);
      return canvas.toDataURL();
    };
    return new Set(['가', '나', '한', '글'].map(draw)).size;
  });
  expect(distinct).toBe(4);
});

test('the mobile note editor\'s date fields read "2026. 12. 15." too', async () => {
  await page().evaluate(() => localStorage.setItem('zq_force_mobile', '1'));
  await page().setViewport({ width: 390, height: 760, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  await page().reload();
  await page().waitForSelector('.mobile-app .m-tabbar', { timeout: 30_000 });
  const shown = '.m-screen:not([hidden])';
  await page().click('.m-tab[data-tab="folders"]');
  const row = await page().waitForFunction(
    (css) => [...document.querySelectorAll(css)].find((el) => el.textContent?.includes('날짜')),
    { timeout: 10_000 },
    `${shown} .m-folder-row`,
  );
  await (row as ElementHandle<Element>).click();
  await page().click(`${shown} [title="할일 추가"]`);
  const start = `${shown} .m-dates label:first-child input`;
  const due = `${shown} .m-dates label:last-child input`;
  await page().waitForSelector(due);
  expect(await shownDate(start)).toBe('연도. 월. 일.');
  await typeDate(due, ['2026', '12', '15']);
  expect(await page().$eval(due, (input) => (input as HTMLInputElement).value)).toBe('2026-12-15');
  expect(await shownDate(due)).toBe('2026. 12. 15.');
});
