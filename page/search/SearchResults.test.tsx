// @vitest-environment jsdom
// The result list as drawn from a search state.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { highlightPieces } from '../ai/searchText';
import { answer, result } from '../../tests/support/searchAnswers';
import { INITIAL_SEARCH_STATE, type GlobalSearchState } from './globalSearch';
import { mergeResults } from './mergeResults';
import { SearchResults } from './SearchResults';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The highlighting itself, counted.
vi.mock('../ai/searchText', async (original) => {
  const actual = await original<typeof import('../ai/searchText')>();
  return { ...actual, highlightPieces: vi.fn(actual.highlightPieces) };
});

let root: Root;
beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  root = createRoot(document.getElementById('app')!);
});
afterEach(async () => {
  await act(async () => root.unmount());
});

const state = (fields: Partial<GlobalSearchState>): GlobalSearchState => ({
  ...INITIAL_SEARCH_STATE,
  query: 'plan',
  panelOpen: true,
  ...fields,
});

async function draw(current: GlobalSearchState, onOpenItem = vi.fn(), viewHeight?: number) {
  await act(async () =>
    root.render(
      <SearchResults state={current} merged={mergeResults(current)} onOpenItem={onOpenItem} onOpenFolder={vi.fn()} viewHeight={viewHeight} />,
    ),
  );
  return document.querySelector('.global-search-results')!;
}
const texts = (list: Element) => [...list.querySelectorAll('.global-search-heading, .global-search-note')].map((e) => e.textContent);

test('no keyword match: the hint to press Enter until an AI search ran', async () => {
  expect(texts(await draw(state({ keyword: answer() })))).toEqual(['키워드 일치 없음 — Enter로 AI 검색']);
  const afterEnter = await draw(
    state({ keyword: answer(), aiKeyword: answer(), similarError: 'OpenAI API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.' }),
  );
  expect(texts(afterEnter)).toEqual([
    '키워드 일치 없음',
    '추출된 키워드 없음',
    '유사 결과',
    'OpenAI API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.',
  ]);
});

test('rows: highlighted as elements, titles never parsed as markup, scores and related notes', async () => {
  const onOpenItem = vi.fn();
  const list = await draw(
    state({
      keyword: answer({
        items: [result(1, { title: '<img src=x onerror=alert(1)> plan', snippet: 'the PLAN here', kind: 'todo' })],
        related_items: [result(3, { title: '', related_to_title: '', relation: '선행' })],
      }),
      similar: answer({ semantic_items: [result(2, { score: 0.456 })] }),
    }),
    onOpenItem,
  );
  expect(texts(list)).toEqual(['키워드', '유사 결과', '연결된 카드']);
  expect(list.querySelector('img')).toBeNull();
  const first = list.querySelector('.global-search-row')!;
  expect(first.querySelector('.global-search-row-title')!.textContent).toBe('<img src=x onerror=alert(1)> plan');
  expect([...first.querySelectorAll('b.task-search-hl')].map((b) => b.textContent)).toEqual(['plan', 'PLAN', 'Plan']);
  expect(list.querySelector('.global-search-score')!.textContent).toBe('46%');
  expect(list.querySelector('.global-search-row-note')!.textContent).toBe('↳ (제목 없음)의 선행 카드');
  expect([...list.querySelectorAll('.global-search-row-title')].at(-1)!.textContent).toBe('(제목 없음)');
  await act(async () => (first as HTMLElement).click());
  expect(onOpenItem).toHaveBeenCalledWith(expect.objectContaining({ id: 1 }));
});

test('a running similar search shows its heading with a spinner, and no empty note yet', async () => {
  const list = await draw(state({ keyword: answer({ items: [result(1)] }), similarRunning: true, aiKeywordRunning: true }));
  expect(texts(list)).toEqual(['키워드', '유사 결과']);
  expect(list.querySelectorAll('.global-search-spinner')).toHaveLength(2);
});

const titles = (list: Element) => [...list.querySelectorAll('.global-search-row-title')].map((e) => e.textContent);
const longAnswer = answer({
  folders: [{ id: 9, name: 'plan folder' }],
  items: Array.from({ length: 20 }, (_, i) => result(i + 1, { kind: i % 2 ? 'memo' : 'todo', snippet: i < 2 ? 'a snippet' : '' })),
  extra_items: [result(21), result(22)],
  related_items: [result(23, { related_to_title: 't1', relation: '후속' })],
});
const everyTitle = ['plan folder', ...Array.from({ length: 23 }, (_, i) => `t${i + 1}`)];

test('a long list draws the rows its box shows, and the rest, in order, once the list is scrolled', async () => {
  // 200 px: the folder (29), two rows with snippets (44 each) and three plain rows (29 each) fill it.
  const list = await draw(state({ keyword: longAnswer }), vi.fn(), 200);
  expect(titles(list)).toEqual(everyTitle.slice(0, 6));
  expect(texts(list)).toEqual(['폴더', '키워드', '추가 검색', '연결된 카드']);
  // The rows not drawn keep their room, so that the box scrolls to them: 15 plain rows, 2 more and one related row.
  expect((list.querySelector('.global-search-rest') as HTMLElement).style.height).toBe(`${17 * 29 + 29 + 15}px`);

  // Scrolling something else changes nothing; scrolling the list draws every row.
  const elsewhere = document.body.appendChild(document.createElement('div'));
  await act(async () => elsewhere.dispatchEvent(new Event('scroll')));
  expect(titles(list)).toHaveLength(6);
  await act(async () => list.dispatchEvent(new Event('scroll')));
  expect(titles(list)).toEqual(everyTitle);
  expect(list.querySelector('.global-search-rest')).toBeNull();

  // A new answer starts from a screenful again; without a box height (the default) every row is drawn.
  expect(titles(await draw(state({ keyword: { ...longAnswer } }), vi.fn(), 200))).toHaveLength(6);
  expect(titles(await draw(state({ keyword: { ...longAnswer } })))).toEqual(everyTitle);
});

test('a row is highlighted once, and again only when its result or the highlight words change', async () => {
  const highlighted = vi.mocked(highlightPieces);
  highlighted.mockClear();
  const list = await draw(state({ keyword: longAnswer }));
  expect([...list.querySelectorAll('.global-search-row-icon')].slice(0, 4).map((icon) => icon.className)).toEqual([
    'global-search-row-icon folder',
    'global-search-row-icon todo',
    'global-search-row-icon memo',
    'global-search-row-icon todo',
  ]);
  const once = highlighted.mock.calls.length;
  expect(once).toBeGreaterThan(0);

  // A spinner starts and the frame hands new open functions: the same rows and words, nothing highlighted again.
  const opened = vi.fn();
  await draw(state({ keyword: longAnswer, aiKeywordRunning: true }), opened);
  expect(highlighted.mock.calls.length).toBe(once);
  await act(async () => (list.querySelectorAll('section')[1].querySelector('.global-search-row') as HTMLElement).click());
  expect(opened).toHaveBeenCalledWith(expect.objectContaining({ id: 1 }));

  // Other words (an AI keyword answer adds one): every row again.
  await draw(state({ keyword: longAnswer, aiKeyword: answer({ keywords: ['t1'] }) }));
  expect(highlighted.mock.calls.length).toBeGreaterThan(once);
});
