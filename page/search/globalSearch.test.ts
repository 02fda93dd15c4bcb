// The global search's request rule and merge, with searches whose answers the
// test resolves by hand.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { EMPTY_DATE_FILTER } from '../ai/dateFilter';
import type { QueryExtraction } from '../ai/prompts';
import { answer, result } from '../../tests/support/searchAnswers';
import type { SearchRequest, SearchResponse } from '../data/dataApi';
import { GlobalSearch, KEYWORD_DEBOUNCE_MS } from './globalSearch';
import { mergeResults } from './mergeResults';

interface Pending<T> {
  resolve(value: T): void;
  reject(reason: unknown): void;
}

function deferred<T>(): { promise: Promise<T> } & Pending<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const extraction: QueryExtraction = { keywords: ['k'], cleaned: 'q', filter: { ...EMPTY_DATE_FILTER } };

let calls: { request: SearchRequest; pending: Pending<SearchResponse> }[];
let analyses: Pending<QueryExtraction>[];
let showError: ReturnType<typeof vi.fn<(error: unknown) => void>>;
let search: GlobalSearch;
const flush = () => vi.advanceTimersByTimeAsync(0);
const call = (mode: string) => calls.find((entry) => (entry.request.mode ?? 'keyword') === mode)!;

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  analyses = [];
  showError = vi.fn<(error: unknown) => void>();
  search = new GlobalSearch({
    search: (request) => {
      const pending = deferred<SearchResponse>();
      calls.push({ request, pending });
      return pending.promise;
    },
    analyzeQuery: () => {
      const pending = deferred<QueryExtraction>();
      analyses.push(pending);
      return pending.promise;
    },
    showError,
  });
});
afterEach(() => {
  search.dispose();
  vi.useRealTimers();
});

describe('typing', () => {
  test('one keyword search 300 ms after the last letter, for the trimmed text', async () => {
    search.type('a');
    search.type('ab');
    search.type('abc ');
    await vi.advanceTimersByTimeAsync(KEYWORD_DEBOUNCE_MS - 1);
    expect(calls).toHaveLength(0);
    search.type('abcd ');
    await vi.advanceTimersByTimeAsync(KEYWORD_DEBOUNCE_MS);
    expect(calls.map((entry) => entry.request)).toEqual([{ query: 'abcd', mode: 'keyword', split_extra: true }]);
    calls[0].pending.resolve(answer({ items: [result(1)] }));
    await flush();
    expect(search.getState()).toMatchObject({ panelOpen: true, keyword: { items: [{ id: 1 }] } });
  });

  test('emptying the box drops an answer still in flight', async () => {
    search.type('abc');
    await vi.advanceTimersByTimeAsync(KEYWORD_DEBOUNCE_MS);
    search.type('  ');
    calls[0].pending.resolve(answer({ items: [result(1)] }));
    await flush();
    expect(search.getState()).toMatchObject({ panelOpen: false, keyword: null });
  });

  test('a failing keyword search shows the toast only while current', async () => {
    search.type('a');
    await vi.advanceTimersByTimeAsync(KEYWORD_DEBOUNCE_MS);
    search.type('ab');
    await vi.advanceTimersByTimeAsync(KEYWORD_DEBOUNCE_MS);
    calls[0].pending.reject('old failure');
    calls[1].pending.reject('new failure');
    await flush();
    expect(showError.mock.calls).toEqual([['new failure']]);
  });
});

describe('Enter', () => {
  test('ignored while composing and for blank text', async () => {
    search.enter('회', true);
    search.enter('   ', false);
    await vi.advanceTimersByTimeAsync(KEYWORD_DEBOUNCE_MS);
    expect(calls).toHaveLength(0);
    expect(analyses).toHaveLength(0);
  });

  test('keyword search at once, then both AI searches on one analysis, with spinners', async () => {
    search.type(' plan ');
    search.enter(' plan ', false);
    await vi.advanceTimersByTimeAsync(KEYWORD_DEBOUNCE_MS);
    expect(calls).toHaveLength(1);
    expect(search.getState()).toMatchObject({ aiKeywordRunning: true, similarRunning: true, panelOpen: true });
    expect(analyses).toHaveLength(1);
    analyses[0].resolve(extraction);
    await flush();
    expect(call('ai_keyword').request).toEqual({ query: 'plan', mode: 'ai_keyword', extraction, split_extra: true });
    expect(call('rag').request).toEqual({
      query: 'plan',
      mode: 'rag',
      extraction,
      n_results: 3,
      relevance_gate: true,
      split_extra: true,
    });

    call('rag').pending.reject('OpenAI API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.');
    await flush();
    expect(search.getState()).toMatchObject({
      similarRunning: false,
      aiKeywordRunning: true,
      similarError: 'OpenAI API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.',
    });
    expect(showError).not.toHaveBeenCalled();
    call('ai_keyword').pending.resolve(answer({ keywords: ['plan'] }));
    await flush();
    expect(search.getState()).toMatchObject({ aiKeywordRunning: false, aiKeyword: { keywords: ['plan'] } });
  });

  test('answers and spinner changes of an older Enter are dropped', async () => {
    search.enter('one', false);
    analyses[0].resolve(extraction);
    await flush();
    const stale = calls.slice();
    search.type('two');
    await vi.advanceTimersByTimeAsync(KEYWORD_DEBOUNCE_MS);
    for (const entry of stale) entry.pending.resolve(answer({ items: [result(9)] }));
    await flush();
    expect(search.getState()).toMatchObject({
      keyword: null,
      aiKeyword: null,
      similar: null,
      aiKeywordRunning: false,
      similarRunning: false,
    });
    expect(stale.map((entry) => entry.request.mode)).toEqual(['keyword', 'ai_keyword', 'rag']);
  });

  test('clearing empties the query and drops everything', async () => {
    search.enter('one', false);
    calls[0].pending.resolve(answer());
    await flush();
    search.clear();
    analyses[0].resolve(extraction);
    await flush();
    expect(calls).toHaveLength(1);
    expect(search.getState()).toMatchObject({ query: '', keyword: null, aiKeywordRunning: false, panelOpen: false });
  });
});

describe('panel and modal', () => {
  test('focus reopens the panel only with a keyword answer and a query', async () => {
    search.focusBox();
    expect(search.getState().panelOpen).toBe(false);
    search.type('x');
    await vi.advanceTimersByTimeAsync(KEYWORD_DEBOUNCE_MS);
    calls[0].pending.resolve(answer());
    await flush();
    search.closePanel();
    search.focusBox();
    expect(search.getState().panelOpen).toBe(true);
  });

  test('Ctrl+F on an open modal asks for its text to be selected; choosing closes both', () => {
    search.openModal();
    search.openModal();
    expect(search.getState()).toMatchObject({ modalOpen: true, modalSelectRequest: 2 });
    search.closeAll();
    expect(search.getState()).toMatchObject({ modalOpen: false, panelOpen: false });
  });
});

describe('mergeResults', () => {
  test('each card once, in the fixed sections', () => {
    const merged = mergeResults({
      query: '회의록 plan',
      keyword: answer({ items: [result(1)], extra_items: [result(2)], related_items: [result(7), result(3)] }),
      aiKeyword: answer({
        items: [result(1), result(4)],
        keywords: ['plan', '예산'],
        extra_keywords: ['예산'],
        extra_items: [result(5)],
        related_items: [result(8)],
      }),
      similar: answer({
        semantic_items: [result(4, { score: 0.9 }), result(6, { score: 0.5 })],
        extra_items: [result(5), result(2)],
        related_items: [result(7), result(6)],
      }),
    });
    expect(merged.keywordRows.map((row) => row.id)).toEqual([1, 4]);
    expect(merged.similarRows.map((row) => row.id)).toEqual([6]);
    expect(merged.extraRows.map((row) => row.id)).toEqual([2, 5]);
    expect(merged.relatedRows.map((row) => row.id)).toEqual([7, 3, 8]);
    expect(merged.coreKeywords).toEqual(['plan']);
    expect(merged.extraKeywords).toEqual(['예산']);
    expect(merged.highlightWords).toEqual(['회의록 plan', 'plan', '회의록', '회의', '의록', '예산']);
  });

  test('the date line takes the first answer with a filter', () => {
    const may = { ...EMPTY_DATE_FILTER, dateStart: '2024-05-01' };
    const june = { ...EMPTY_DATE_FILTER, dateStart: '2024-06-01' };
    const merged = mergeResults({
      query: 'x',
      keyword: answer(),
      aiKeyword: answer({ date_filter: may }),
      similar: answer({ date_filter: june }),
    });
    expect(merged.dateFilter).toBe(may);
  });
});
