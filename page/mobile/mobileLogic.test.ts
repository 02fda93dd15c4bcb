import { describe, expect, test, vi } from 'vitest';
import type { QueryExtraction } from '../ai/prompts';
import type { SearchRequest, SearchResponse } from '../data/dataApi';
import type { Project } from '../data/dataApi';
import { buildLabel, settingsFooter } from './buildTime';
import { flattenFolderTree, folderCountLine } from './folderTree';
import { itemPreview } from './itemPreview';
import { isBlankFresh, isNoteDirty, type NoteDraft } from './noteState';
import type { ProjectItem } from '../data/dataApi';
import { insetFallbacks } from './viewportInsets';
import { GlobalSearch } from '../search/globalSearch';
import { MOBILE_SEARCH_REQUESTS } from './useMobileSearch';

const folder = (id: number, parent_id: number | null = null, status = 'active') =>
  ({ id, parent_id, status, name: `f${id}`, item_count: 0, todo_count: 0 }) as Project;

describe('flattenFolderTree', () => {
  test('depth first in list order, inactive folders left out, orphans of an archived parent at depth 0 after the tree', () => {
    const rows = flattenFolderTree([
      folder(1),
      folder(2, 1),
      folder(3, 2),
      folder(4),
      folder(5, null, 'archived'),
      folder(6, 5),
      folder(7, 1),
    ]);
    expect(rows.map(({ project, depth }) => [project.id, depth])).toEqual([
      [1, 0],
      [2, 1],
      [3, 2],
      [7, 1],
      [4, 0],
      [6, 0],
    ]);
  });

  test('a parent chain that loops still lists each folder once', () => {
    expect(flattenFolderTree([folder(1, 2), folder(2, 1)]).map((row) => row.project.id)).toEqual([1, 2]);
  });
});

describe('folder texts', () => {
  test.each([
    [0, 0, ''],
    [3, 3, '할일 3'],
    [2, 0, '메모 2'],
    [5, 2, '할일 2 · 메모 3'],
  ])('%i items, %i to-dos → "%s"', (item_count, todo_count, line) => {
    expect(folderCountLine({ item_count, todo_count })).toBe(line);
  });
});

test.each([
  ['- [x] 우유 사기', '우유 사기'],
  ['[ ] 하나\n* [X] 둘\n  -  [ ]  셋', '하나\n둘\n셋'],
  ['본문 [x] 안쪽은 그대로', '본문 [x] 안쪽은 그대로'],
  ['가'.repeat(70), '가'.repeat(60)],
])('the row preview of %j', (content, preview) => {
  expect(itemPreview(content)).toBe(preview);
});

describe('note draft', () => {
  const item = { kind: 'todo', title: 't', content: 'c', start_date: null, due_date: '2026-01-02' } as ProjectItem;
  const draft = (patch: Partial<NoteDraft>): NoteDraft => ({
    item,
    title: 't',
    content: 'c',
    startDate: '',
    dueDate: '2026-01-02',
    addLine: '',
    ...patch,
  });

  test.each([
    [{}, false],
    [{ item: null, title: 'x' }, false],
    [{ title: 't2' }, true],
    [{ content: '' }, true],
    [{ startDate: '2026-01-01' }, true],
    [{ dueDate: '' }, true],
    [{ item: { ...item, kind: 'memo' }, dueDate: '' }, false],
  ] as const)('dirty for %j: %s', (patch, dirty) => {
    expect(isNoteDirty(draft(patch as Partial<NoteDraft>))).toBe(dirty);
  });

  test('blank fresh only when fresh and title, content and add line are all blank', () => {
    const blank = draft({ title: ' ', content: '\n', addLine: '' });
    expect(isBlankFresh(true, blank)).toBe(true);
    expect(isBlankFresh(false, blank)).toBe(false);
    expect(isBlankFresh(true, { ...blank, addLine: '우유' })).toBe(false);
    expect(isBlankFresh(true, { ...blank, title: 'a' })).toBe(false);
  });
});

test('the settings footer: version when known, then the build time to the minute', () => {
  expect(buildLabel('2026-12-16T16:48:33.123Z')).toBe('빌드 2026-12-16 16:48');
  expect(settingsFooter('1.2.3', '2026-12-16T16:48:33.123Z')).toBe('Nilk Note v1.2.3 · 빌드 2026-12-16 16:48');
  expect(settingsFooter(null, '2026-12-16T16:48:33.123Z')).toBe('빌드 2026-12-16 16:48');
});

test('inset fallbacks apply only where the system reports none', () => {
  expect(insetFallbacks(0, 0)).toEqual({ top: '28px', bottom: '24px' });
  expect(insetFallbacks(31, 16)).toEqual({ top: null, bottom: null });
});

test('the mobile search sends the plain requests: the trimmed query, then the extraction without extras or gates', async () => {
  const extraction = { keywords: ['우유'], cleaned: '우유', filter: null } as unknown as QueryExtraction;
  const requests: SearchRequest[] = [];
  const search = new GlobalSearch({
    search: async (request) => {
      requests.push(request);
      return { items: [], semantic_items: [], keywords: [] } as unknown as SearchResponse;
    },
    analyzeQuery: async () => extraction,
    showError: () => undefined,
    requests: MOBILE_SEARCH_REQUESTS,
  });
  search.type('  우유 ');
  search.enter('  우유 ', false);
  await vi.waitFor(() => expect(requests).toHaveLength(3));
  expect(requests).toEqual([
    { query: '우유', mode: 'keyword' },
    { query: '우유', mode: 'ai_keyword', extraction },
    { query: '우유', mode: 'rag', extraction },
  ]);
  search.dispose();
});
