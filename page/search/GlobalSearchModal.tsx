// The centred search modal (Ctrl+F): the same query and answers as the
// header box, above a dimmed layer.
import { useEffect, useRef } from 'react';
import { useFocusTrap } from '../focus/useFocusTrap';
import { handleSearchKey, SEARCH_PLACEHOLDER, type GlobalSearchViewProps } from './GlobalSearchBox';
import { hasResults, SearchResults } from './SearchResults';
import { useGlobalSearchState, useMergedResults, useSearchModalOpen } from './useGlobalSearchState';

// The modal is at most this share of the window's height (GlobalSearch.css).
const MODAL_HEIGHT_SHARE = 0.67;

// Closed, the modal follows only its open flag: the answers that arrive
// meanwhile are neither merged nor drawn for it.
export function GlobalSearchModal(props: GlobalSearchViewProps) {
  return useSearchModalOpen(props.search) ? <OpenSearchModal {...props} /> : null;
}

function OpenSearchModal({ search, onOpenItem, onOpenFolder }: GlobalSearchViewProps) {
  const state = useGlobalSearchState(search);
  const merged = useMergedResults(state);
  const layer = useFocusTrap<HTMLDivElement>();
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, [state.modalSelectRequest]);

  return (
    <div
      ref={layer}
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
          <SearchResults
            state={state}
            merged={merged}
            onOpenItem={onOpenItem}
            onOpenFolder={onOpenFolder}
            viewHeight={window.innerHeight * MODAL_HEIGHT_SHARE}
          />
        )}
      </div>
    </div>
  );
}
