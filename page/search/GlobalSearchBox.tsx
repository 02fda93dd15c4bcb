// The header's search box with its result panel hanging below it.
import { Search, X } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent } from 'react';
import type { SearchResultItem } from '../ai/itemSearch';
import { prepareSubstringIndex } from '../ai/lazyCalls';
import type { GlobalSearch } from './globalSearch';
import { hasResults, SearchResults } from './SearchResults';
import { useGlobalSearchState, useMergedResults } from './useGlobalSearchState';

export const SEARCH_PLACEHOLDER = '검색 (Enter: AI 검색)';
// The result panel's most height (GlobalSearch.css).
const PANEL_HEIGHT = 420;

/** What the header box and the modal are given by the frame. */
export interface GlobalSearchViewProps {
  search: GlobalSearch;
  onOpenItem(row: SearchResultItem): void;
  onOpenFolder(folderId: number): void;
}

/** Enter as a search key: not while an input method is composing (Hangul). */
export function handleSearchKey(search: GlobalSearch, event: KeyboardEvent<HTMLInputElement>): void {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  search.enter(event.currentTarget.value, event.nativeEvent.isComposing || event.keyCode === 229);
}

export function GlobalSearchBox({ search, onOpenItem, onOpenFolder }: GlobalSearchViewProps) {
  const state = useGlobalSearchState(search);
  const merged = useMergedResults(state);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!state.panelOpen) return;
    const onPress = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) search.closePanel();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [search, state.panelOpen]);

  return (
    <div ref={box} className="task-global-search">
      <Search size={14} className="task-global-search-icon" />
      <input
        value={state.query}
        placeholder={SEARCH_PLACEHOLDER}
        onChange={(event) => search.type(event.target.value)}
        onFocus={() => {
          void prepareSubstringIndex().catch(() => undefined);
          search.focusBox();
        }}
        onKeyDown={(event) => {
          if (event.key === 'Escape') search.closePanel();
          else handleSearchKey(search, event);
        }}
      />
      {state.query !== '' && (
        <button type="button" className="task-global-search-clear" title="지우기" onClick={() => search.clear()}>
          <X size={13} />
        </button>
      )}
      {state.panelOpen && !state.modalOpen && hasResults(state) && (
        <div className="task-search-panel">
          <SearchResults state={state} merged={merged} onOpenItem={onOpenItem} onOpenFolder={onOpenFolder} viewHeight={PANEL_HEIGHT} />
        </div>
      )}
    </div>
  );
}
