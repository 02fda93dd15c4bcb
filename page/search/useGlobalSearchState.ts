import { useMemo, useSyncExternalStore } from 'react';
import type { GlobalSearch, GlobalSearchState } from './globalSearch';
import { mergeResults, type MergedResults } from './mergeResults';

export function useGlobalSearchState(search: GlobalSearch): GlobalSearchState {
  return useSyncExternalStore(search.subscribe, search.getState);
}

/** The merged result list, computed again only when the query or an answer changes. */
export function useMergedResults(state: GlobalSearchState): MergedResults {
  const { query, keyword, aiKeyword, similar } = state;
  return useMemo(() => mergeResults({ query, keyword, aiKeyword, similar }), [query, keyword, aiKeyword, similar]);
}

/** Whether the search modal is open; its users draw again only when that changes, not on every answer. */
export function useSearchModalOpen(search: GlobalSearch): boolean {
  return useSyncExternalStore(search.subscribe, () => search.getState().modalOpen);
}
