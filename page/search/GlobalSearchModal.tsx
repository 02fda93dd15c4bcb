// The centred search modal (Ctrl+F): the same query and answers as the
// header box, above a dimmed layer.
import { useEffect, useRef } from 'react';
import { handleSearchKey, SEARCH_PLACEHOLDER, type GlobalSearchViewProps } from './GlobalSearchBox';
import { hasResults, SearchResults } from './SearchResults';
import { useGlobalSearchState, useMergedResults } from './useGlobalSearchState';

export function GlobalSearchModal({ search, onOpenItem, onOpenFolder }: GlobalSearchViewProps) {
  const state = useGlobalSearchState(search);
  const merged = useMergedResults(state);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!state.modalOpen) return;
    input.current?.focus();
    input.current?.select();
  }, [state.modalOpen, state.modalSelectRequest]);

  if (!state.modalOpen) return null;
  return (
    <div
      className="global-search-layer"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) search.closeModal();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          search.closeModal();
        }
      }}
    >
      <div className="global-search-modal" role="dialog" aria-label="검색">
        <input
          ref={input}
          value={state.query}
          placeholder={SEARCH_PLACEHOLDER}
          onChange={(event) => search.type(event.target.value)}
          onKeyDown={(event) => handleSearchKey(search, event)}
        />
        {hasResults(state) && (
          <SearchResults state={state} merged={merged} onOpenItem={onOpenItem} onOpenFolder={onOpenFolder} />
        )}
      </div>
    </div>
  );
}
