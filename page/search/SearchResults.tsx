// The global search's result list, in its fixed sections. Shared by the
// header box's panel and the search modal. A new list is drawn in one pass,
// as many rows as its box shows, and the rest once the list is scrolled; a
// row works out its highlights once, and draws again only when its result or
// the highlight words change. Its kind icons are CSS, not elements per row.
import { Calendar, LoaderCircle } from 'lucide-react';
import { memo, useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import type { FolderHit, SearchResultItem } from '../ai/itemSearch';
import { renderHighlighted } from '../ai/renderHighlighted';
import { dateFilterLabel } from '../ai/dateFilter';
import type { GlobalSearchState } from './globalSearch';
import type { MergedResults } from './mergeResults';

interface SearchResultsProps {
  state: GlobalSearchState;
  merged: MergedResults;
  onOpenItem(row: SearchResultItem): void;
  onOpenFolder(folderId: number): void;
  /** The most of the list its box shows at once, in pixels; every row is drawn when absent. */
  viewHeight?: number;
}

// What a row takes at least: one line, and one more for a snippet or a note.
// Drawing rows until their least heights fill the box always fills it.
const ROW_HEIGHT = 29;
const LINE_HEIGHT = 15;
const rowHeight = (item: SearchResultItem, related: boolean) =>
  ROW_HEIGHT + (item.snippet ? LINE_HEIGHT : 0) + (related ? LINE_HEIGHT : 0);

/** Whether the rows beyond the first screenful are drawn: once the list was scrolled, until it changes. */
function useWholeList(merged: MergedResults, list: RefObject<HTMLDivElement | null>, cut: boolean): boolean {
  const [wholeFor, setWholeFor] = useState<MergedResults | null>(null);
  const whole = wholeFor === merged;
  useEffect(() => {
    if (!cut || whole) return;
    // The box that scrolls is the list or an element around it; scroll events do not bubble, so listen for all.
    const onScroll = (event: Event) => {
      if (event.target instanceof Node && list.current && event.target.contains(list.current)) setWholeFor(merged);
    };
    document.addEventListener('scroll', onScroll, true);
    return () => document.removeEventListener('scroll', onScroll, true);
  }, [merged, list, cut, whole]);
  return whole;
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

interface ResultRowProps {
  item: SearchResultItem;
  words: readonly string[];
  score?: boolean;
  related?: boolean;
  onOpen(row: SearchResultItem): void;
}

const sameWords = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((word, at) => word === b[at]);

const ResultRow = memo(
  function ResultRow({ item, words, score, related, onOpen }: ResultRowProps) {
    return (
      <button type="button" className="global-search-row" onClick={() => onOpen(item)}>
        <span className={item.kind === 'todo' ? 'global-search-row-icon todo' : 'global-search-row-icon memo'} />
        <span className="global-search-row-text">
          <span className="global-search-row-title">{item.title ? renderHighlighted(item.title, words) : '(제목 없음)'}</span>
          {item.snippet && <span className="global-search-row-snippet">{renderHighlighted(item.snippet, words)}</span>}
          {related && (
            <span className="global-search-row-note">{`↳ ${item.related_to_title || '(제목 없음)'}의 ${item.relation ?? ''} 카드`}</span>
          )}
        </span>
        {score && item.score != null && <span className="global-search-score">{`${Math.round(item.score * 100)}%`}</span>}
        <span className="global-search-row-folder">{renderHighlighted(item.project_name, words)}</span>
      </button>
    );
  },
  (before, after) =>
    before.item === after.item &&
    before.score === after.score &&
    before.related === after.related &&
    before.onOpen === after.onOpen &&
    sameWords(before.words, after.words),
);

const FolderRow = memo(
  function FolderRow({ folder, words, onOpen }: { folder: FolderHit; words: readonly string[]; onOpen(folderId: number): void }) {
    return (
      <button type="button" className="global-search-row" onClick={() => onOpen(folder.id)}>
        <span className="global-search-row-icon folder" />
        <span className="global-search-row-title">{renderHighlighted(folder.name, words)}</span>
      </button>
    );
  },
  (before, after) => before.folder === after.folder && before.onOpen === after.onOpen && sameWords(before.words, after.words),
);

export function SearchResults({ state, merged, onOpenItem, onOpenFolder, viewHeight = Infinity }: SearchResultsProps) {
  const words = merged.highlightWords;
  const list = useRef<HTMLDivElement>(null);
  const allRows = [
    ...merged.folders.map(() => ROW_HEIGHT),
    ...[merged.keywordRows, merged.similarRows, merged.extraRows].flatMap((rows) => rows.map((item) => rowHeight(item, false))),
    ...merged.relatedRows.map((item) => rowHeight(item, true)),
  ];
  const fits = (() => {
    let room = viewHeight;
    let count = 0;
    while (count < allRows.length && room > 0) room -= allRows[count++];
    return count;
  })();
  const whole = useWholeList(merged, list, fits < allRows.length);
  const limit = whole ? allRows.length : fits;
  let drawn = 0;
  /** The rows of a section that are drawn, in order: those of the first screenful until the list is scrolled. */
  const within = <T,>(rows: readonly T[]): readonly T[] => {
    const shown = rows.slice(0, Math.max(0, limit - drawn));
    drawn += shown.length;
    return shown;
  };
  // Below the rows drawn, the room of those that are not, so that the box scrolls to them.
  const restHeight = allRows.slice(limit).reduce((sum, height) => sum + height, 0);
  // Rows keep one open function each, so that new ones from the frame do not draw them again.
  const latest = useRef({ onOpenItem, onOpenFolder });
  latest.current = { onOpenItem, onOpenFolder };
  const open = useCallback((item: SearchResultItem) => latest.current.onOpenItem(item), []);
  const openFolder = useCallback((folderId: number) => latest.current.onOpenFolder(folderId), []);
  const aiRunning = state.aiKeywordRunning || state.similarRunning;
  const noAiYet = !aiRunning && !state.aiKeyword && !state.similar;

  const row = (item: SearchResultItem, options: { score?: boolean; related?: boolean } = {}) => (
    <ResultRow key={item.id} item={item} words={words} score={options.score} related={options.related} onOpen={open} />
  );

  return (
    <div ref={list} className="global-search-results">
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
            <FolderRow key={folder.id} folder={folder} words={words} onOpen={openFolder} />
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
      {restHeight > 0 && <div className="global-search-rest" style={{ height: restHeight }} />}
    </div>
  );
}
