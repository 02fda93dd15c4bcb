// Compact builders of search results and answers for tests of the global search.
import type { SearchResultItem } from '../../page/ai/itemSearch';
import type { SearchResponse } from '../../page/data/dataApi';

export const result = (id: number, fields: Partial<SearchResultItem> = {}): SearchResultItem => ({
  id,
  project_id: 1,
  project_name: 'Plans',
  kind: 'memo',
  title: `t${id}`,
  snippet: '',
  hidden: false,
  score: null,
  ...fields,
});

export const answer = (fields: Partial<SearchResponse> = {}): SearchResponse => ({
  folders: [],
  items: [],
  semantic_items: [],
  keywords: [],
  related_items: [],
  date_start: null,
  date_end: null,
  date_filter: null,
  ...fields,
});
