// Searches over the user's items and folders.
//
// `toSearchResultItem` is final. The searches keep the signatures the data
// API calls; their bodies come with the item-search feature, and until then
// each fails.
import type { DateFilter } from './dateFilter';
import { snippetAround } from './searchText';

export interface SearchRow {
  id: number;
  project_id: number;
  project_name: string;
  kind: string;
  title: string;
  content: string;
  hidden: boolean;
  updated_at: string;
}

export interface ScoredSearchRow {
  row: SearchRow;
  /** The text the snippet is centred on. */
  term: string;
  score: number;
  /** Lower is better; -1 is a hit of the whole query. */
  rank: number;
}

export interface SearchResultItem {
  id: number;
  project_id: number;
  project_name: string;
  kind: string;
  title: string;
  snippet: string;
  hidden: boolean;
  /** Null for keyword hits, a number for semantic and fuzzy hits. */
  score: number | null;
  related_to_id?: number;
  related_to_title?: string;
  relation?: '후속' | '선행';
}

export interface FolderHit {
  id: number;
  name: string;
}

function notBuilt(name: string): Promise<never> {
  return Promise.reject(new Error(`${name}: item search is not built yet`));
}

export function toSearchResultItem(row: SearchRow, term: string): SearchResultItem {
  return {
    id: row.id,
    project_id: row.project_id,
    project_name: row.project_name,
    kind: row.kind,
    title: row.title,
    snippet: snippetAround(row.content, term, 80),
    hidden: Boolean(row.hidden),
    score: null,
  };
}

export function likeSearchItems(_text: string, _limit = 30, _filter?: DateFilter | null): Promise<SearchRow[]> {
  return notBuilt('likeSearchItems');
}

export function fuzzySearchItems(
  _terms: readonly string[],
  _filter?: DateFilter | null,
  _limit = 10,
): Promise<ScoredSearchRow[]> {
  return notBuilt('fuzzySearchItems');
}

export function rankedSearchItems(_query: string, _limit = 30, _filter?: DateFilter | null): Promise<ScoredSearchRow[]> {
  return notBuilt('rankedSearchItems');
}

export function searchFolders(_query: string, _limit = 20): Promise<FolderHit[]> {
  return notBuilt('searchFolders');
}

/** Items joined to the hits by a dependency, with the relation to the hit. */
export function findRelatedItems(_rows: readonly SearchRow[], _limit = 10): Promise<SearchResultItem[]> {
  return notBuilt('findRelatedItems');
}
