import { describe, expect, test } from 'vitest';
import { matchScreenArea, SCREEN_AREAS, screenAreaPath, screenTag, type ElementDescription } from './screenAreas';

const el = (classes: string, title = ''): ElementDescription => ({ classes: classes.split(' ').filter(Boolean), title });

test('53 areas; every help chapter named is one of the first seven', () => {
  expect(SCREEN_AREAS).toHaveLength(53);
  expect(new Set(SCREEN_AREAS.map((area) => area.manual))).toEqual(
    new Set(['01-시작하기', '02-보드와카드', '03-메모작성', '04-검색', '05-실시간검색모드', '06-AI채팅', '07-AI설정', null]),
  );
});

describe('matchScreenArea', () => {
  test.each([
    [el('board-card todo selected'), '할 일 카드'],
    [el('board-card'), '카드'],
    [el('board-card-menu folder-context-menu'), '폴더 우클릭 메뉴'],
    [el('board-card-menu other'), '카드 메뉴'],
    [el('board-card-editor fullscreen'), '전체 화면 편집 창'],
    [el('task-header-settings', '도움말 (F1)'), '도움말 버튼'],
    [el('task-header-settings', '설정'), '설정 버튼'],
    [el('task-header-settings', '기능 추가·수정 요청하기'), '기능 요청 버튼'],
    [el('home-calendar'), '캘린더'],
  ])('%j is %s', (element, name) => {
    expect(matchScreenArea(element)?.name).toBe(name);
  });

  test('a header button with another tooltip, or an element with no known class, matches nothing', () => {
    expect(matchScreenArea(el('task-header-settings', '알림'))).toBeNull();
    expect(matchScreenArea(el('todo memo'))).toBeNull();
  });
});

describe('screenAreaPath (chain innermost first)', () => {
  test('a to-do card on the canvas in the main area', () => {
    const chain = [el('board-card-title'), el('board-card todo'), el('board-canvas'), el('board-wrap'), el('task-main'), el('desktop-app'), el('')];
    expect(screenAreaPath(chain)).toEqual({ label: '본문 영역 › 보드 › 캔버스 › 할 일 카드', deepestIndex: 1 });
  });

  test('a card on the canvas in the main area, without the board wrapper', () => {
    expect(screenAreaPath([el('board-card todo'), el('board-canvas'), el('task-main')])).toEqual({
      label: '본문 영역 › 캔버스 › 할 일 카드',
      deepestIndex: 0,
    });
  });

  test('a name matched twice in a row appears once; again after another name it appears again', () => {
    expect(screenAreaPath([el('board-card'), el('board-card'), el('task-main')])?.label).toBe('본문 영역 › 카드');
    expect(screenAreaPath([el('board-card'), el('board-canvas'), el('board-card'), el('task-main')])?.label).toBe(
      '본문 영역 › 카드 › 캔버스 › 카드',
    );
  });

  test('a header button with an unknown tooltip is still inside the header', () => {
    expect(screenAreaPath([el('lucide'), el('task-header-settings', '알림'), el('memo-view-header')])).toEqual({
      label: '상단 헤더',
      deepestIndex: 2,
    });
  });

  test('no match at all', () => {
    expect(screenAreaPath([el('a'), el('b')])).toBeNull();
    expect(screenAreaPath([])).toBeNull();
  });
});

test('screenTag keeps its trailing blank', () => {
  expect(screenTag('보드 › 카드')).toBe('[화면: 보드 › 카드] ');
});
