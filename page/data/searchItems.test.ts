// The composition of the item search; the search functions themselves are
// stand-ins answering fixed rows.
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { EMPTY_DATE_FILTER, regexExtraction, type DateFilter } from '../ai/dateFilter';
import { semanticSearch, type SemanticRow } from '../ai/embeddings';
import { findRelatedItems, fuzzySearchItems, likeSearchItems, rankedSearchItems, searchFolders, type SearchRow } from '../ai/itemSearch';
import { extractKeywords, judgeRelevance } from '../ai/prompts';
import { searchProjectItems } from './searchItems';

vi.mock('../ai/embeddings', () => ({ semanticSearch: vi.fn(), queueReindex: vi.fn() }));
vi.mock('../ai/itemSearch', async (original) => ({
  ...(await original<typeof import('../ai/itemSearch')>()),
  likeSearchItems: vi.fn(),
  fuzzySearchItems: vi.fn(),
  rankedSearchItems: vi.fn(),
  searchFolders: vi.fn(),
  findRelatedItems: vi.fn(),
}));
vi.mock('../ai/prompts', async (original) => ({
  ...(await original<typeof import('../ai/prompts')>()),
  extractKeywords: vi.fn(),
  judgeRelevance: vi.fn(),
}));
vi.mock('../ai/dateFilter', async (original) => ({
  ...(await original<typeof import('../ai/dateFilter')>()),
  regexExtraction: vi.fn(),
}));

const row = (id: number, content = `content ${id}`): SearchRow => ({
  id,
  project_id: 1,
  project_name: 'f',
  kind: 'memo',
  title: `t${id}`,
  content,
  hidden: false,
  updated_at: '',
});
const semanticRow = (id: number, score: number, createdAt = '2024-05-01T10:00:00.000000'): SemanticRow => ({
  ...row(id),
  created_at: createdAt,
  score,
});
const noDates = { keywords: [], cleaned: '', filter: { ...EMPTY_DATE_FILTER } };
const may: DateFilter = { ...EMPTY_DATE_FILTER, dateStart: '2024-05-01', dateEnd: '2024-05-31' };

beforeEach(() => {
  vi.clearAllMocks();
  vi.mocked(findRelatedItems).mockResolvedValue([]);
  vi.mocked(searchFolders).mockResolvedValue([]);
  vi.mocked(fuzzySearchItems).mockResolvedValue([]);
  vi.mocked(semanticSearch).mockResolvedValue([]);
  vi.mocked(judgeRelevance).mockResolvedValue(null);
  vi.mocked(regexExtraction).mockImplementation((query) => ({ ...noDates, cleaned: query }));
});

describe('rag mode', () => {
  beforeEach(() => {
    vi.mocked(semanticSearch).mockResolvedValue([semanticRow(1, 0.6), semanticRow(2, 0.5)]);
    vi.mocked(fuzzySearchItems).mockResolvedValue([
      { row: row(2, 'has seed inside'), term: 'seed', score: 0.8, rank: 0 },
      { row: row(3), term: 'x', score: 0.7, rank: 0 },
    ]);
  });

  test('semantic and fuzzy hits merge by item, best score first', async () => {
    const answer = await searchProjectItems({ query: ' meaning ', mode: 'rag' });
    expect(semanticSearch).toHaveBeenCalledWith('meaning', 20);
    expect(fuzzySearchItems).toHaveBeenCalledWith(['meaning'], EMPTY_DATE_FILTER);
    expect(answer.semantic_items.map((hit) => [hit.id, hit.score, hit.snippet])).toEqual([
      [2, 0.8, 'has seed inside'],
      [3, 0.7, 'content 3'],
      [1, 0.6, 'content 1'],
    ]);
    expect(answer).toMatchObject({ folders: [], items: [], keywords: [], date_start: null, date_end: null, date_filter: null });
    expect(answer).not.toHaveProperty('extra_items');
    expect(vi.mocked(findRelatedItems).mock.calls[0][0].map((r) => r.id)).toEqual([2, 3, 1]);
  });

  test('split_extra keeps the semantic source of a hit the fuzzy search improved', async () => {
    const answer = await searchProjectItems({ query: 'meaning', mode: 'rag', split_extra: true });
    expect(answer.semantic_items.map((hit) => hit.id)).toEqual([2, 1]);
    expect(answer.extra_items!.map((hit) => [hit.id, hit.score])).toEqual([[3, 0.7]]);
  });

  test('the relevance gate keeps the first three and drops what the judge refuses', async () => {
    vi.mocked(judgeRelevance).mockResolvedValueOnce(new Map([[2, false], [3, true]]));
    const answer = await searchProjectItems({ query: 'meaning', mode: 'rag', relevance_gate: true });
    expect(vi.mocked(judgeRelevance).mock.calls[0][1].map((hit) => hit.id)).toEqual([2, 3, 1]);
    expect(answer.semantic_items.map((hit) => hit.id)).toEqual([3, 1]);
  });

  test('a judge that fails keeps every gated hit', async () => {
    const answer = await searchProjectItems({ query: 'meaning', mode: 'rag', relevance_gate: true, n_results: 2 });
    expect(answer.semantic_items.map((hit) => hit.id)).toEqual([2, 3]);
  });

  test('a failed semantic search still answers the fuzzy hits; with none it fails with its error', async () => {
    vi.mocked(semanticSearch).mockRejectedValue(new Error('OpenAI API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.'));
    expect((await searchProjectItems({ query: 'q', mode: 'rag' })).semantic_items.map((hit) => hit.id)).toEqual([2, 3]);
    vi.mocked(fuzzySearchItems).mockResolvedValue([]);
    await expect(searchProjectItems({ query: 'q', mode: 'rag' })).rejects.toThrow('OpenAI API 키가 설정되지 않았습니다');
  });

  test('with a date filter: five times the candidates, only those inside the dates, the cleaned term', async () => {
    vi.mocked(semanticSearch).mockResolvedValue([
      semanticRow(1, 0.9, '2024-04-30T23:59:00.000000'),
      semanticRow(2, 0.8, '2024-05-02 08:00:00'),
      semanticRow(3, 0.7, '2024-05-03T08:00:00.000000'),
    ]);
    vi.mocked(fuzzySearchItems).mockResolvedValue([]);
    const extraction = { keywords: ['회의'], cleaned: ' 회의 ', filter: may };
    const answer = await searchProjectItems({ query: '5월 회의', mode: 'rag', extraction, n_results: 1 });
    expect(semanticSearch).toHaveBeenCalledWith('회의', 5);
    expect(fuzzySearchItems).toHaveBeenCalledWith(['회의'], may);
    expect(answer.semantic_items.map((hit) => hit.id)).toEqual([2]);
    expect(answer).toMatchObject({ date_start: '2024-05-01', date_end: '2024-05-31', date_filter: may });
  });
});

describe('ai_keyword mode', () => {
  test('a query of only a date expression makes no keyword request and lists the dated items', async () => {
    vi.mocked(regexExtraction).mockReturnValue({ keywords: [], cleaned: '', filter: may });
    vi.mocked(likeSearchItems).mockResolvedValue([row(4), row(5)]);
    const answer = await searchProjectItems({ query: '5월', mode: 'ai_keyword' });
    expect(extractKeywords).not.toHaveBeenCalled();
    expect(likeSearchItems).toHaveBeenCalledWith('', 30, may);
    expect(answer.items.map((hit) => hit.id)).toEqual([4, 5]);
    expect(answer).toMatchObject({ keywords: [], date_filter: may });
  });

  test('keywords split into core and extra lists; an item is listed once', async () => {
    vi.mocked(likeSearchItems).mockImplementation(async (keyword) =>
      ({ 회의록: [row(1), row(2)], minutes: [row(2), row(3)] })[keyword] ?? [],
    );
    const extraction = { keywords: ['회의록', 'minutes'], cleaned: '회의록 정리', filter: { ...EMPTY_DATE_FILTER } };
    const answer = await searchProjectItems({ query: '회의록 정리', mode: 'ai_keyword', extraction, split_extra: true });
    expect(answer.items.map((hit) => hit.id)).toEqual([1, 2]);
    expect(answer.extra_items!.map((hit) => hit.id)).toEqual([3]);
    expect(answer).toMatchObject({ keywords: ['회의록', 'minutes'], extra_keywords: ['minutes'] });
    expect(vi.mocked(findRelatedItems).mock.calls[0]).toEqual([[row(1), row(2), row(3)], 10]);
  });

  test('without an extraction the keywords come from the model', async () => {
    vi.mocked(extractKeywords).mockResolvedValue(['plan']);
    vi.mocked(likeSearchItems).mockResolvedValue([row(7, 'the plan is')]);
    const answer = await searchProjectItems({ query: 'my plan', mode: 'ai_keyword' });
    expect(extractKeywords).toHaveBeenCalledWith('my plan');
    expect(answer.items).toEqual([expect.objectContaining({ id: 7, snippet: 'the plan is', score: null })]);
    expect(answer).not.toHaveProperty('extra_items');
  });
});

describe('keyword mode', () => {
  test('ranked hits, folders and related items; split_extra sets weaker hits apart', async () => {
    vi.mocked(rankedSearchItems).mockResolvedValue([
      { row: row(1), term: 'plan', score: 0.9, rank: -1 },
      { row: row(2), term: 'pl', score: 0.5, rank: 3 },
    ]);
    vi.mocked(searchFolders).mockResolvedValue([{ id: 9, name: 'plans' }]);
    const whole = await searchProjectItems({ query: 'plan' });
    expect(rankedSearchItems).toHaveBeenCalledWith('plan', 30, EMPTY_DATE_FILTER);
    expect(searchFolders).toHaveBeenCalledWith('plan');
    expect(whole.items.map((hit) => [hit.id, hit.score])).toEqual([
      [1, null],
      [2, null],
    ]);
    expect(whole).toMatchObject({ folders: [{ id: 9, name: 'plans' }], semantic_items: [], keywords: [] });

    const split = await searchProjectItems({ query: 'plan', mode: 'keyword', split_extra: true });
    expect(split.items.map((hit) => hit.id)).toEqual([1]);
    expect(split.extra_items!.map((hit) => hit.id)).toEqual([2]);
    expect(vi.mocked(findRelatedItems).mock.calls[1]).toEqual([[row(1), row(2)], 10]);
  });
});
