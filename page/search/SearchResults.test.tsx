// @vitest-environment jsdom
// The result list as drawn from a search state.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { answer, result } from '../../tests/support/searchAnswers';
import { INITIAL_SEARCH_STATE, type GlobalSearchState } from './globalSearch';
import { mergeResults } from './mergeResults';
import { SearchResults } from './SearchResults';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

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

async function draw(current: GlobalSearchState, onOpenItem = vi.fn(), firstFrameRows?: number) {
  await act(async () =>
    root.render(
      <SearchResults
        state={current}
        merged={mergeResults(current)}
        onOpenItem={onOpenItem}
        onOpenFolder={vi.fn()}
        firstFrameRows={firstFrameRows}
      />,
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

test('a long list draws a screenful first and every row, in order, right after that frame', async () => {
  const ids = (list: Element) => [...list.querySelectorAll('.global-search-row-title')].map((e) => e.textContent);
  const current = state({
    keyword: answer({
      folders: [{ id: 9, name: 'plan folder' }],
      items: Array.from({ length: 20 }, (_, i) => result(i + 1)),
      extra_items: [result(21), result(22)],
      related_items: [result(23, { related_to_title: 't1', relation: '후속' })],
    }),
  });
  const all = ['plan folder', ...Array.from({ length: 23 }, (_, i) => `t${i + 1}`)];
  const list = await draw(current, vi.fn(), 16);
  expect(ids(list)).toEqual(all.slice(0, 16));
  expect(texts(list)).toEqual(['폴더', '키워드', '추가 검색', '연결된 카드']);
  await act(() => new Promise((done) => setTimeout(done, 100)));
  expect(ids(list)).toEqual(all);
  // Without a first-frame budget (the modal) every row is drawn at once.
  await act(async () => root.unmount());
  root = createRoot(document.getElementById('app')!);
  expect(ids(await draw({ ...current }))).toEqual(all);
});
