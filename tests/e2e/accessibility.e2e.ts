// The program as a screen reader and a weak eye meet it, in the real engine:
// over the main views of the desktop and of the mobile layout, in the light
// and the dark theme, every control has a Korean name in the accessibility
// tree, and text is drawn at a readable contrast against what lies behind it
// (4.5:1, 3:1 for large text and icons; accessibility.ts measures it). What
// the Parts mute on purpose is left out: the days outside the month, a
// checked entry on home, the editor's placeholder and the voice dialog's
// muted lines, inactive folders, and on mobile hidden and completed rows.
import type { KeyInput, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { lowContrast, namelessControls } from './accessibility';
import { drag as dragOnBoard, type ScreenPoint } from './boardPointer';
import { launchDesktopApp, type RunningApp } from './harness';
import { pageSql } from './pageSql';

const EXEMPT = [
  '.home-cal-cell.outside, .home-cal-cell.outside *',
  '.home-todo-entry.checked',
  '.cm-placeholder',
  '.voice-memo-interim, .voice-memo-status',
  '.task-project-row.inactive, .task-project-row.inactive *',
  '.m-item-row.hidden-item, .m-item-row.hidden-item *, .m-item-row.completed, .m-item-row.completed *',
].join(', ');

let app: RunningApp;
const page = (): Page => app.page;

beforeAll(async () => {
  app = await launchDesktopApp();
  const sql = (query: string, values: unknown[] = []) => pageSql(page(), 'execute', query, values);
  await sql(`INSERT INTO projects (id, uid, name, status, parent_id, sort_order) VALUES
    (1, '00000000000000a1', '회의 📌', 'active', NULL, 0),
    (2, '00000000000000a2', '하위 폴더', 'active', 1, 1),
    (3, '00000000000000a3', '보관함', 'archived', NULL, 2)`);
  const memo = [
    '# 회의 안건',
    '본문에 **굵게**, *기울임*, `코드`와 [링크](https://example.com)를 씁니다.',
    '',
    '> 인용한 문장',
    '',
    '- 목록 하나',
    '- [ ] 체크할 항목',
    '',
    '```',
    '코드 블록',
    '```',
  ].join('\n');
  await sql(
    `INSERT INTO project_items (uid, project_id, kind, title, content, favorite, hidden, completed, due_date, pos_x, pos_y) VALUES
      ('00000000000000b1', 1, 'memo', '발표 준비', ?, 1, 0, 0, NULL, 40, 40),
      ('00000000000000b2', 1, 'todo', '', '- [x] 자료 조사\n- [ ] 초안 작성', 0, 0, 0, '2020-01-05', 360, 40),
      ('00000000000000b3', 1, 'todo', '', '- [x] 끝난 일', 0, 0, 1, NULL, 680, 40),
      ('00000000000000b4', 1, 'memo', '숨긴 메모', '안 보이는 내용', 0, 1, 0, NULL, 40, 300)`,
    [memo],
  );
  await page().reload();
  await page().waitForSelector('.home-dashboard .home-todo', { timeout: 30_000 });
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

/** Every problem of the view as shown now, one line each. */
async function problems(): Promise<string[]> {
  const nameless = await namelessControls(page());
  const low = await lowContrast(page(), EXEMPT);
  return [
    ...nameless.map((control) => `no Korean name: ${control.role} "${control.name}" ${control.html}`),
    ...low.map((text) => `${text.kind} at ${text.ratio}:1, needs ${text.needed}:1: "${text.text}" ${text.html}`),
  ];
}

const click = (selector: string) => page().click(selector);
const clickText = (selector: string, text: string) =>
  page().evaluate(
    (css, wanted) => {
      const found = [...document.querySelectorAll<HTMLElement>(css)].find((el) => el.textContent?.trim() === wanted);
      if (!found) throw new Error(`no ${css} reads ${wanted}`);
      found.click();
    },
    selector,
    text,
  );
const press = async (key: KeyInput, modifier?: KeyInput) => {
  if (modifier) await page().keyboard.down(modifier);
  await page().keyboard.press(key);
  if (modifier) await page().keyboard.up(modifier);
};
const home = async () => {
  await click('.memo-view-title');
  await page().waitForSelector('.home-dashboard .home-todo');
};
const openSettingsTab = async (tab: string) => {
  if (!(await page().$('.task-settings-page'))) await click('.task-header-settings[title="설정"]');
  await page().waitForSelector('.task-settings-menu');
  await clickText('.task-settings-menu button', tab);
};

interface View {
  name: string;
  show(): Promise<void>;
  leave?(): Promise<void>;
}

const drag = (from: ScreenPoint, to: ScreenPoint) => dragOnBoard(page(), from, to, { steps: 10 });

const desktopViews: View[] = [
  { name: 'home', show: home },
  {
    name: 'a board with its cards',
    show: async () => {
      await clickText('.task-project-name', '회의 📌');
      await page().waitForSelector('.board-card.todo');
    },
  },
  {
    name: 'the card menu',
    show: () => click('.board-card.memo .board-card-menu-btn'),
    leave: () => click('.board-topbar'),
  },
  {
    name: 'the hidden cards panel',
    show: () => click('.board-topbar button[title="숨긴 완료 목록 보기"]'),
    leave: () => click('.board-topbar button[title="숨긴 완료 목록 보기"]'),
  },
  {
    name: 'a memo in its editor',
    show: async () => {
      await click('.board-card.memo .board-card-title');
      await page().waitForSelector('.board-editor.memo .cm-line');
    },
    leave: () => click('.board-editor-close'),
  },
  {
    name: 'a to-do in its editor',
    show: async () => {
      await click('.board-card.todo:not(.completed) .board-card-head');
      await page().waitForSelector('.board-editor.todo');
    },
    leave: () => click('.board-editor-close'),
  },
  {
    name: 'the list mode with a memo',
    show: async () => {
      await click('.board-card.memo .board-card-title');
      await click('button[title^="목록 보기"]');
      await page().waitForSelector('.board-editor.fullscreen.memo .cm-line');
    },
    leave: async () => {
      await page().focus('.board-editor.fullscreen .board-editor-title');
      await press('Escape');
      await click('.board-editor-close');
    },
  },
  {
    name: 'the link picker',
    show: async () => {
      const port = (await (await page().$('.board-card.memo .board-port.out'))!.boundingBox())!;
      await drag({ x: port.x + 6, y: port.y + 6 }, { x: port.x + 120, y: port.y + 420 });
      await click('.board-link-menu button[title="다른 폴더의 카드와 연결"]');
      await page().waitForSelector('.cross-link-modal .cross-link-folder');
    },
    leave: () => press('Escape'),
  },
  {
    name: 'the emoji picker',
    show: async () => {
      await click('.task-project-add .emoji-picker-btn');
      await page().waitForSelector('.emoji-picker-cell');
    },
    leave: () => press('Escape'),
  },
  {
    name: 'a confirmation',
    show: async () => {
      await page().hover('.task-project-row');
      await click('.task-project-row button[title^="폴더 삭제"]');
      await page().waitForSelector('.confirm-dialog');
    },
    leave: () => clickText('.confirm-dialog button', '취소'),
  },
  {
    name: 'the search modal with results',
    show: async () => {
      await press('KeyF', 'Control');
      await page().waitForSelector('.global-search-modal input');
      await page().keyboard.type('회의');
      await page().waitForSelector('.global-search-modal .global-search-row');
    },
    leave: () => press('Escape'),
  },
  {
    name: 'the feature request form',
    show: async () => {
      await click('.task-header-settings[title="기능 추가·수정 요청하기"]');
      await page().waitForSelector('.feedback-dialog textarea');
    },
    leave: () => click('.feedback-dialog .feedback-icon-btn[title="닫기"]'),
  },
  {
    name: 'the chat',
    show: async () => {
      await click('.task-chat-fab');
      await page().waitForSelector('.task-chat-panel textarea');
    },
    leave: () => click('.task-chat-fab'),
  },
  {
    name: 'the help',
    show: async () => {
      await press('F1');
      await page().waitForSelector('.task-main[data-view="help"]');
    },
    leave: () => click('.task-header-settings[title="도움말 (F1)"]'),
  },
  { name: 'settings: AI keys', show: () => openSettingsTab('AI 설정') },
  { name: 'settings: organise presets', show: () => clickText('.task-settings-page [role="tab"]', '요약지침') },
  { name: 'settings: theme and format', show: () => openSettingsTab('테마 및 서식') },
  { name: 'settings: server', show: () => openSettingsTab('서버 설정') },
  { name: 'settings: sync', show: () => openSettingsTab('데이터 동기화') },
  { name: 'settings: vault', show: () => openSettingsTab('저장소 변경') },
  { name: 'settings: updates', show: () => openSettingsTab('업데이트'), leave: home },
];

const shown = '.m-screen:not([hidden])';
const mobileTab = async (tab: string) => {
  await click(`.m-tab[data-tab="${tab}"]`);
  await page().waitForSelector(`${shown} .m-header-title`);
};
const back = () => page().evaluate(() => history.back());

const mobileViews: View[] = [
  { name: 'home', show: () => mobileTab('home') },
  { name: 'folders', show: () => mobileTab('folders') },
  {
    name: "a folder's notes",
    show: async () => {
      await clickText(`${shown} .m-folder-row .m-row-title`, '회의 📌');
      await page().waitForSelector(`${shown} .m-item-row`);
    },
  },
  {
    name: 'a memo read',
    show: async () => {
      await clickText(`${shown} .m-item-row .m-row-title`, '발표 준비');
      await page().waitForSelector(`${shown} .m-note-view`);
    },
  },
  {
    name: 'a memo written',
    show: async () => {
      await click(`${shown} [title="편집"]`);
      await page().waitForSelector(`${shown} .m-note-text`);
    },
    leave: back,
  },
  {
    name: 'a to-do',
    show: async () => {
      await page().waitForSelector(`${shown} .m-item-row`);
      await page().evaluate((css) => (document.querySelector(`${css} .m-item-row:not(.completed) .m-item-check`)!.closest('.m-item-row') as HTMLElement).click(), shown);
      await page().waitForSelector(`${shown} .m-checklist`);
    },
    leave: async () => {
      await back();
      await back();
    },
  },
  {
    name: 'search',
    show: async () => {
      await mobileTab('search');
      await page().type(`${shown} .m-search-line input`, '회의');
      await page().waitForSelector(`${shown} [data-section="keyword"] .m-search-row`);
    },
  },
  { name: 'chat', show: () => mobileTab('chat') },
  { name: 'settings', show: () => mobileTab('settings') },
  ...['ai', 'search', 'format', 'sync'].map((section) => ({
    name: `settings: ${section}`,
    show: async () => {
      await click(`${shown} .m-settings-row[data-section="${section}"]`);
      await page().waitForSelector(`${shown} .m-settings-section`);
    },
    leave: back,
  })),
];

/** Every view in turn, each checked as it shows; the problems of all views are told at once. */
function checkViews(views: View[]) {
  test.each(views.map((view) => [view.name, view] as const))('%s', async (_name, view) => {
    await view.show();
    const found = await problems();
    await view.leave?.();
    expect(found).toEqual([]);
  });
}

async function chooseTheme(theme: 'light' | 'dark', radio: string) {
  await click(`${radio}[value="${theme}"]`);
  await page().waitForFunction((dark) => (document.documentElement.dataset.theme === 'dark') === dark, {}, theme === 'dark');
}

describe('desktop, light theme', () => checkViews(desktopViews));

describe('desktop, dark theme', () => {
  beforeAll(async () => {
    await openSettingsTab('테마 및 서식');
    await chooseTheme('dark', 'input[name="app-theme"]');
    await home();
  });
  checkViews(desktopViews);
});

describe('mobile, dark theme', () => {
  beforeAll(async () => {
    await page().evaluate(() => localStorage.setItem('zq_force_mobile', '1'));
    await page().setViewport({ width: 390, height: 760, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await page().reload();
    await page().waitForSelector('.mobile-app .m-tabbar', { timeout: 30_000 });
  });
  checkViews(mobileViews);
});

describe('mobile, light theme', () => {
  beforeAll(async () => {
    await mobileTab('settings');
    await click(`${shown} .m-settings-row[data-section="format"]`);
    await chooseTheme('light', `${shown} input[name="app-theme"]`);
    await back();
  });
  checkViews(mobileViews);
});
