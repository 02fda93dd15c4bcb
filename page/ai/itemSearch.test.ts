// The item searches against a real SQLite with the program's schema; the
// semantic search and the model tasks are stand-ins for the combined search.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { semanticSearch, type SemanticRow } from './embeddings';
import {
  combinedSearch,
  findRelatedItems,
  fuzzySearchItems,
  likeSearchItems,
  rankedSearchItems,
  searchFolders,
  type SearchRow,
} from './itemSearch';
import { extractKeywords, judgeRelevance } from './prompts';
import { stopSubstringIndex } from './substringIndex';

vi.mock('./embeddings', () => ({ semanticSearch: vi.fn(), queueReindex: vi.fn() }));
vi.mock('./prompts', async (original) => ({
  ...(await original<typeof import('./prompts')>()),
  extractKeywords: vi.fn(),
  judgeRelevance: vi.fn(),
}));

const { sql } = useSqlFacility();
// No slice of the search's index fill outlives its test's database.
afterEach(() => stopSubstringIndex());

function folder(name: string, sortOrder = 0): number {
  return Number(sql.database().prepare('INSERT INTO projects (name, sort_order) VALUES (?, ?)').run(name, sortOrder).lastInsertRowid);
}

let clock = 0;
function card(projectId: number, title: string, content = '', fields: { hidden?: number; kind?: string } = {}): number {
  clock += 1;
  const updated = `2024-01-01T00:00:${String(clock).padStart(2, '0')}.000000`;
  return Number(
    sql
      .database()
      .prepare('INSERT INTO project_items (project_id, kind, title, content, hidden, updated_at) VALUES (?, ?, ?, ?, ?, ?)')
      .run(projectId, fields.kind ?? 'memo', title, content, fields.hidden ?? 0, updated).lastInsertRowid,
  );
}

const dep = (from: number, to: number) =>
  sql.database().prepare('INSERT INTO project_item_deps (from_item_id, to_item_id) VALUES (?, ?)').run(from, to);
const ids = (rows: { id: number }[]) => rows.map((row) => row.id);
const rowIds = (rows: { row: SearchRow }[]) => rows.map((hit) => hit.row.id);

beforeEach(() => {
  vi.clearAllMocks();
  clock = 0;
  vi.mocked(semanticSearch).mockResolvedValue([]);
  vi.mocked(judgeRelevance).mockResolvedValue(null);
  vi.mocked(extractKeywords).mockResolvedValue([]);
});

describe('likeSearchItems', () => {
  test('wildcards in the text are plain characters', async () => {
    const f = folder('f');
    const percent = card(f, 'rate 100%');
    card(f, 'rate 1000');
    const under = card(f, 'a_b');
    card(f, 'axb');
    const slash = card(f, 'c:\\dir');
    expect(ids(await likeSearchItems('100%'))).toEqual([percent]);
    expect(ids(await likeSearchItems('_'))).toEqual([under]);
    expect(ids(await likeSearchItems('\\'))).toEqual([slash]);
    expect(ids(await likeSearchItems("'\""))).toEqual([]);
  });

  test('newest first, hidden included, limited; ASCII letters in any case', async () => {
    const f = folder('Work');
    const old = card(f, 'Plan A');
    const hidden = card(f, 'other', 'the plan', { hidden: 1 });
    card(f, 'nothing');
    const rows = await likeSearchItems('PLAN');
    expect(ids(rows)).toEqual([hidden, old]);
    expect(rows[0]).toMatchObject({ project_name: 'Work', hidden: true, content: 'the plan', kind: 'memo' });
    expect(ids(await likeSearchItems('plan', 1))).toEqual([hidden]);
    expect(await likeSearchItems('')).toHaveLength(3);
  });

  test('odd input finds nothing and fails nothing', async () => {
    card(folder('f'), 'memo', '회의');
    for (const text of ['   ', 'x'.repeat(2000), '😀', '\u1112\u116C\u110B\u1174']) {
      expect(await likeSearchItems(text)).toEqual([]);
    }
  });
});

describe('rankedSearchItems', () => {
  test('whole-query hits before substring hits at equal score, then the newer', async () => {
    const f = folder('f');
    const substring = card(f, 'x', '회의 기록');
    const whole = card(f, 'y', '회의록 하나');
    const newerWhole = card(f, 'z', '회의록 둘');
    const ranked = await rankedSearchItems('회의록');
    expect(rowIds(ranked)).toEqual([newerWhole, whole, substring]);
    expect(ranked.map((hit) => [hit.term, hit.rank])).toEqual([
      ['회의록', -1],
      ['회의록', -1],
      ['회의', 0],
    ]);
  });

  test('scores read the first 2000 characters, while rows and snippet terms keep the whole content', async () => {
    const f = folder('f');
    const long = 'x'.repeat(2100) + ' 회의록 끝';
    const late = card(f, 'late', long);
    const early = card(f, 'early', '회의 메모');
    const ranked = await rankedSearchItems('회의록');
    // The late hit lies past what scoring reads: it scores 0, yet its snippet term comes from the whole content.
    expect(ranked.map((hit) => [hit.row.id, hit.term, hit.row.content.length])).toEqual([
      [early, '회의', 5],
      [late, '회의록', long.length],
    ]);
    expect(ranked[1].score).toBe(0);
    // Both hold the seed 회의; only the early one is near within what scoring reads.
    const near = await fuzzySearchItems(['회의룩']);
    expect(near.map((hit) => [hit.row.id, hit.row.content])).toEqual([[early, '회의 메모']]);
  });

  test('a title hit outranks a body hit; an empty query lists the newest', async () => {
    const f = folder('f');
    const body = card(f, 'notes', 'budget review');
    const title = card(f, 'Budget', '');
    expect(rowIds(await rankedSearchItems('budget'))).toEqual([title, body]);
    expect((await rankedSearchItems('  ')).map((hit) => [hit.row.id, hit.score, hit.rank])).toEqual([
      [title, 0, -1],
      [body, 0, -1],
    ]);
  });
});

// 659 distinct two-letter words and 회의 in under 2,000 characters: more terms than one SQL statement takes.
const MANY_WORDS = [
  ...Array.from({ length: 659 }, (_, i) => String.fromCharCode(97 + Math.floor(i / 26), 97 + (i % 26))),
  '회의',
].join(' ');

test.each<[string, number, number]>([
  ['   ', 1, 0],
  [MANY_WORDS, 1, 1],
  ['%', 1, 1],
  ['_', 0, 1],
  ['\\', 0, 0],
  [`'"`, 0, 0],
  ['가'.repeat(2000), 0, 0],
  ['x'.repeat(2000), 0, 0],
  ['😀😀', 1, 0],
  ['\u1112\u116C\u110B\u1174', 1, 0],
])('odd query %#: no SQL error, the literal text found', async (query, items, folders) => {
  const f = folder('회의 %_');
  card(f, 'memo', '회의 \u1112\u116C\u110B\u1174 😀😀 100%');
  expect(await rankedSearchItems(query)).toHaveLength(items);
  expect(await searchFolders(query)).toHaveLength(folders);
  expect((await combinedSearch(query)).items.length).toBeGreaterThanOrEqual(items);
  expect(await fuzzySearchItems([query])).toEqual(expect.any(Array));
});

test('NFD Hangul and emoji are found as written', async () => {
  const f = folder('f');
  const nfd = card(f, 'x', '\u1112\u116C\u110B\u1174 록');
  const emoji = card(f, 'y', 'party 😀😀');
  expect(rowIds(await rankedSearchItems('\u1112\u116C\u110B\u1174'))).toEqual([nfd]);
  expect(rowIds(await rankedSearchItems('😀'))).toEqual([emoji]);
});

describe('fuzzySearchItems', () => {
  test('one wrong syllable in five is found at 0.8', async () => {
    const f = folder('f');
    const typo = card(f, '메모', '어제 프로젝트 회의룩정리 완료');
    card(f, '무관', '전혀 다른 이야기');
    const hits = await fuzzySearchItems(['회의록정리']);
    expect(hits.map((hit) => [hit.row.id, hit.score])).toEqual([[typo, 0.8]]);
    expect(hits[0].term).toBe('회의');
  });

  test('terms shorter than two characters search nothing', async () => {
    card(folder('f'), 'a', 'a');
    expect(await fuzzySearchItems([' a ', ''])).toEqual([]);
  });
});

describe('findRelatedItems', () => {
  test('successors and predecessors once, hidden ones left out', async () => {
    const f = folder('f');
    const hit = card(f, 'hit');
    const next = card(f, 'next', 'follow up');
    const before = card(f, 'before');
    const hiddenNext = card(f, 'secret', '', { hidden: 1 });
    dep(hit, next);
    dep(before, hit);
    dep(hit, hiddenNext);
    const [row] = await likeSearchItems('hit');
    const related = await findRelatedItems([row]);
    expect(related.map((item) => [item.id, item.relation, item.related_to_title, item.snippet])).toEqual([
      [next, '후속', 'hit', 'follow up'],
      [before, '선행', 'hit', ''],
    ]);
    expect(await findRelatedItems([row], 1)).toHaveLength(1);
    const long = card(f, 'long', '가'.repeat(79) + '😀' + '나'.repeat(10));
    dep(long, hit);
    expect((await findRelatedItems([row])).map((item) => item.snippet)).toContain('가'.repeat(79) + '\ud83d…');
    expect(await findRelatedItems([])).toEqual([]);
  });
});

describe('searchFolders', () => {
  test('whole-word folders score 2, seed-found folders by their grams', async () => {
    const partial = folder('회의 자료', 0);
    const whole = folder('주간 회의록', 1);
    folder('무관', 2);
    expect(await searchFolders('회의록')).toEqual([
      { id: whole, name: '주간 회의록' },
      { id: partial, name: '회의 자료' },
    ]);
    expect(await searchFolders('')).toEqual([]);
    expect(await searchFolders('%')).toEqual([]);
  });
});

describe('combinedSearch', () => {
  const semanticRow = (row: SearchRow, score: number): SemanticRow => ({ ...row, created_at: '2024-01-01T00:00:00', score });

  test('keyword hits first, then new semantic and fuzzy hits; one entry per item', async () => {
    const f = folder('f');
    const keywordHit = card(f, 'plan', 'the budget');
    const semanticOnly = card(f, 'money', 'spending');
    const fuzzyOnly = card(f, 'memo', 'budgat draft');
    const [keywordRow] = await likeSearchItems('plan');
    const [semanticRowOnly] = await likeSearchItems('money');
    vi.mocked(semanticSearch).mockResolvedValue([semanticRow(keywordRow, 0.9), semanticRow(semanticRowOnly, 0.5)]);

    const result = await combinedSearch(' plan ', null, ['budget']);
    expect(result.query).toBe(' plan ');
    expect(result.keywords).toEqual(['budget']);
    expect(extractKeywords).not.toHaveBeenCalled();
    expect(result.items.map((item) => [item.id, item.score])).toEqual([
      [keywordHit, null],
      [semanticOnly, 0.5],
      [fuzzyOnly, expect.closeTo(5 / 6, 5)],
    ]);
    expect(ids(result.matchedRows)).toEqual([keywordHit, semanticOnly, fuzzyOnly]);
  });

  test('a failing semantic branch leaves the other branches; the judge drops what it rejects', async () => {
    const f = folder('f');
    const hit = card(f, 'alpha');
    vi.mocked(semanticSearch).mockRejectedValueOnce(new Error('OpenAI API error: 500'));
    expect(ids((await combinedSearch('alpha')).items)).toEqual([hit]);
    expect(extractKeywords).toHaveBeenCalledWith('alpha');

    const other = card(f, 'beta');
    const [otherRow] = await likeSearchItems('beta');
    vi.mocked(semanticSearch).mockResolvedValue([semanticRow(otherRow, 0.7)]);
    vi.mocked(judgeRelevance).mockResolvedValue(new Map([[other, false]]));
    expect(ids((await combinedSearch('alpha')).items)).toEqual([hit]);
  });

  test('an empty query searches nothing but answers empty lists', async () => {
    card(folder('f'), 'x');
    const result = await combinedSearch('   ');
    expect(result).toMatchObject({ keywords: [], folders: [], related: [] });
    expect(semanticSearch).not.toHaveBeenCalled();
    expect(result.items).toHaveLength(1);
  });
});
