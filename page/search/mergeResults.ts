// The global search's result list as data: the three answers merged into
// sections in which no card appears twice.
import type { DateFilter } from '../ai/dateFilter';
import type { FolderHit, SearchResultItem } from '../ai/itemSearch';
import { expandKeywords } from '../ai/searchText';
import type { SearchResponse } from '../data/dataApi';
import type { GlobalSearchState } from './globalSearch';

export interface MergedResults {
  dateFilter: DateFilter | null;
  /** Words marked in titles, snippets and folder names. */
  highlightWords: string[];
  folders: FolderHit[];
  coreKeywords: string[];
  extraKeywords: string[];
  keywordRows: SearchResultItem[];
  similarRows: SearchResultItem[];
  extraRows: SearchResultItem[];
  relatedRows: SearchResultItem[];
}

function distinctById(lists: readonly (readonly SearchResultItem[] | undefined)[], leaveOut: ReadonlySet<number>) {
  const seen = new Set(leaveOut);
  const rows: SearchResultItem[] = [];
  for (const list of lists) {
    for (const row of list ?? []) {
      if (seen.has(row.id)) continue;
      seen.add(row.id);
      rows.push(row);
    }
  }
  return rows;
}

export function mergeResults(state: Pick<GlobalSearchState, 'query' | 'keyword' | 'aiKeyword' | 'similar'>): MergedResults {
  const { keyword: k, aiKeyword: a, similar: s } = state;
  const answers = [k, a, s].filter((answer): answer is SearchResponse => answer !== null);

  const expansion = expandKeywords(state.query);
  const highlightWords = [...new Set([...expansion.primary, ...expansion.grams, ...(a?.keywords ?? [])])];
  const extraKeywords = a?.extra_keywords ?? [];
  const coreKeywords = (a?.keywords ?? []).filter((word) => !extraKeywords.includes(word));

  const keywordRows = distinctById([k?.items, a?.items], new Set());
  const keywordIds = new Set(keywordRows.map((row) => row.id));
  const similarRows = distinctById([s?.semantic_items], keywordIds);
  const extraRows = distinctById(
    [k?.extra_items, a?.extra_items, s?.extra_items],
    new Set([...keywordIds, ...similarRows.map((row) => row.id)]),
  );
  const resultIds = new Set(
    answers.flatMap((answer) => [...answer.items, ...answer.semantic_items, ...(answer.extra_items ?? [])].map((row) => row.id)),
  );
  const relatedRows = distinctById([k?.related_items, a?.related_items, s?.related_items], resultIds);

  return {
    dateFilter: answers.find((answer) => answer.date_filter)?.date_filter ?? null,
    highlightWords,
    folders: k?.folders ?? [],
    coreKeywords,
    extraKeywords,
    keywordRows,
    similarRows,
    extraRows,
    relatedRows,
  };
}
