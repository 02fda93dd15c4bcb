// The mobile search: the desktop's flow with plainer requests (no split-off
// terms; the similar search takes the data API's defaults) and Enter that
// searches also while an input method composes.
import { useEffect, useState } from 'react';
import { analyzeQuery } from '../ai/prompts';
import type { SearchResultItem } from '../ai/itemSearch';
import { dataApi } from '../data/dataApi';
import { GlobalSearch, type SearchRequestShapes } from '../search/globalSearch';
import { useGlobalSearchState } from '../search/useGlobalSearchState';

export const MOBILE_SEARCH_REQUESTS: SearchRequestShapes = {
  keyword: (query) => ({ query, mode: 'keyword' }),
  aiKeyword: (query, extraction) => ({ query, mode: 'ai_keyword', extraction }),
  similar: (query, extraction) => ({ query, mode: 'rag', extraction }),
};

export interface MobileSearch {
  query: string;
  onQueryChange(text: string): void;
  onEnter(): void;
  clear(): void;
  kwResults: SearchResultItem[] | null;
  aiResults: { keywords: string[]; items: SearchResultItem[] } | null;
  ragResults: SearchResultItem[] | null;
  ragError: string | null;
  aiLoading: boolean;
  ragLoading: boolean;
}

export function useMobileSearch(onError: (error: unknown) => void): MobileSearch {
  const [search] = useState(
    () => new GlobalSearch({ search: dataApi.searchProjectItems, analyzeQuery, showError: onError, requests: MOBILE_SEARCH_REQUESTS }),
  );
  useEffect(() => () => search.dispose(), [search]);
  const state = useGlobalSearchState(search);
  return {
    query: state.query,
    onQueryChange: (text) => search.type(text),
    onEnter: () => search.enter(state.query, false),
    clear: () => search.clear(),
    kwResults: state.keyword?.items ?? null,
    aiResults: state.aiKeyword ? { keywords: state.aiKeyword.keywords, items: state.aiKeyword.items } : null,
    ragResults: state.similar?.semantic_items ?? null,
    ragError: state.similarError,
    aiLoading: state.aiKeywordRunning,
    ragLoading: state.similarRunning,
  };
}
