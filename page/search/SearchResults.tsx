// The global search's result list, in its fixed sections. Shared by the
// header box's panel and the search modal.
import { Calendar, CheckSquare, Folder, LoaderCircle, StickyNote } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import type { SearchResultItem } from '../ai/itemSearch';
import { renderHighlighted } from '../ai/renderHighlighted';
import { dateFilterLabel } from '../ai/dateFilter';
import type { GlobalSearchState } from './globalSearch';
import type { MergedResults } from './mergeResults';

interface SearchResultsProps {
  state: GlobalSearchState;
  merged: MergedResults;
  onOpenItem(row: SearchResultItem): void;
  onOpenFolder(folderId: number): void;
  /** Rows of a new list drawn in its first frame (at least what its box shows at once); all when absent. */
  firstFrameRows?: number;
}

/**
 * How many rows to draw: a screenful for a new list, all of them from the
 * frame after it, so that a long list makes the answer appear no later than
 * a short one.
 */
function useRowBudget(merged: MergedResults, firstFrameRows: number): number {
  const [complete, setComplete] = useState<MergedResults | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    // The task posted from the next animation frame runs once that frame is drawn.
    const frame = requestAnimationFrame(() => (timer = setTimeout(() => setComplete(merged))));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [merged]);
  return complete === merged ? Infinity : firstFrameRows;
}

/** True when the list has anything to show: an answer or a running AI search. */
export function hasResults(state: GlobalSearchState): boolean {
  return Boolean(state.keyword || state.aiKeyword || state.similar || state.aiKeywordRunning || state.similarRunning);
}

function Spinner() {
  return <LoaderCircle size={13} className="global-search-spinner" aria-label="검색 중" />;
}

function Heading({ children, running }: { children: ReactNode; running?: boolean }) {
  return (
    <div className="global-search-heading">
      {children}
      {running && <Spinner />}
    </div>
  );
}

function Chips({ words }: { words: readonly string[] }) {
  if (words.length === 0) return null;
  return (
    <div className="global-search-chips">
      {words.map((word) => (
        <span key={word} className="global-search-chip">
          {word}
        </span>
      ))}
    </div>
  );
}

export function SearchResults({ state, merged, onOpenItem, onOpenFolder, firstFrameRows = Infinity }: SearchResultsProps) {
  const words = merged.highlightWords;
  let budget = useRowBudget(merged, firstFrameRows);
  /** The rows of a section that the budget still allows, in order. */
  const within = <T,>(rows: readonly T[]): readonly T[] => {
    const shown = rows.slice(0, Math.max(0, budget));
    budget -= shown.length;
    return shown;
  };
  const aiRunning = state.aiKeywordRunning || state.similarRunning;
  const noAiYet = !aiRunning && !state.aiKeyword && !state.similar;

  const row = (item: SearchResultItem, options: { score?: boolean; related?: boolean } = {}) => (
    <button key={item.id} type="button" className="global-search-row" onClick={() => onOpenItem(item)}>
      <span className="global-search-row-icon">{item.kind === 'todo' ? <CheckSquare size={14} /> : <StickyNote size={14} />}</span>
      <span className="global-search-row-text">
        <span className="global-search-row-title">{item.title ? renderHighlighted(item.title, words) : '(제목 없음)'}</span>
        {item.snippet && <span className="global-search-row-snippet">{renderHighlighted(item.snippet, words)}</span>}
        {options.related && (
          <span className="global-search-row-note">
            {`↳ ${item.related_to_title || '(제목 없음)'}의 ${item.relation ?? ''} 카드`}
          </span>
        )}
      </span>
      {options.score && item.score != null && (
        <span className="global-search-score">{`${Math.round(item.score * 100)}%`}</span>
      )}
      <span className="global-search-row-folder">{renderHighlighted(item.project_name, words)}</span>
    </button>
  );

  return (
    <div className="global-search-results">
      {merged.dateFilter && (
        <div className="global-search-date">
          <Calendar size={13} />
          {dateFilterLabel(merged.dateFilter) + ' 기준 검색'}
        </div>
      )}
      {merged.folders.length > 0 && (
        <section>
          <Heading>폴더</Heading>
          {within(merged.folders).map((folder) => (
            <button key={folder.id} type="button" className="global-search-row" onClick={() => onOpenFolder(folder.id)}>
              <span className="global-search-row-icon">
                <Folder size={14} />
              </span>
              <span className="global-search-row-title">{renderHighlighted(folder.name, words)}</span>
            </button>
          ))}
        </section>
      )}
      {(merged.keywordRows.length > 0 || state.aiKeywordRunning || merged.coreKeywords.length > 0) && (
        <section>
          <Heading running={state.aiKeywordRunning}>키워드</Heading>
          <Chips words={merged.coreKeywords} />
          {within(merged.keywordRows).map((item) => row(item))}
        </section>
      )}
      {state.keyword && merged.folders.length === 0 && merged.keywordRows.length === 0 && (
        <div className="global-search-note">{'키워드 일치 없음' + (noAiYet ? ' — Enter로 AI 검색' : '')}</div>
      )}
      {state.aiKeyword && state.aiKeyword.keywords.length === 0 && <div className="global-search-note">추출된 키워드 없음</div>}
      {(state.similarRunning || state.similar || state.similarError) && (
        <section>
          <Heading running={state.similarRunning}>유사 결과</Heading>
          {state.similarError && <div className="global-search-note global-search-error">{state.similarError}</div>}
          {state.similar &&
            (merged.similarRows.length > 0
              ? within(merged.similarRows).map((item) => row(item, { score: true }))
              : !state.similarError && <div className="global-search-note">유사한 항목 없음</div>)}
        </section>
      )}
      {(merged.extraRows.length > 0 || merged.extraKeywords.length > 0) && (
        <section>
          <Heading running={aiRunning}>추가 검색</Heading>
          <Chips words={merged.extraKeywords} />
          {within(merged.extraRows).map((item) => row(item))}
        </section>
      )}
      {merged.relatedRows.length > 0 && (
        <section>
          <Heading>연결된 카드</Heading>
          {within(merged.relatedRows).map((item) => row(item, { related: true }))}
        </section>
      )}
    </div>
  );
}
