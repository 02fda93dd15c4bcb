// The live search panel beside the front memo editor: Shift+Enter in the
// memo searches the web for keywords around the cursor, one card per
// keyword; cards can be expanded, removed or searched in detail, and the new
// ones are saved with the memo when the panel goes.
import { Loader2, RefreshCw, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { markSearchCards } from '../ai/searchText';
import type { DetailResult, LiveSearchResult } from '../ai/webSearch';
import { imageDescriptionsText, replaceImagesWithDescriptions } from '../attachments';
import { dataApi, type ProjectItem } from '../data/dataApi';
import { useFocusTrap } from '../focus/useFocusTrap';
import { errorText } from '../shell/errorToast';
import { addFoundCard, forgetKeyword, reflagCards, rememberKeywords, type PanelCard } from './liveSearchCards';
import { SourceList } from './SavedSearchCards';
import { useWheelGuard } from './useWheelGuard';
import './LiveSearch.css';

export interface LiveSearchPanelProps {
  item: ProjectItem;
  /** The memo's live text. */
  content: string;
  onCardsSaved(): void;
  /** Raised by each Shift+Enter in the memo. */
  analyzeSeq: number;
  analyzeCursorPos: number | null;
}

const WAIT_STEP_MS = 200;

interface Detail {
  card: PanelCard;
  loading: boolean;
  result: DetailResult | null;
  error: string | null;
}


export function LiveSearchPanel(props: LiveSearchPanelProps) {
  const { item } = props;
  const [cards, setCards] = useState<PanelCard[]>([]);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [excerpt, setExcerpt] = useState<string | null>(null);
  const [errors, setErrors] = useState<string[]>([]);
  const [detail, setDetail] = useState<Detail | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const state = useRef({ cards, shown: [] as string[], loaded: false, running: false, mounted: true, nextId: 1, content: props.content });
  state.current.cards = cards;
  state.current.content = props.content;
  const latestProps = useRef(props);
  latestProps.current = props;

  useWheelGuard(rootRef);

  const updateCards = (next: (list: PanelCard[]) => PanelCard[]) => {
    state.current.cards = next(state.current.cards);
    setCards(state.current.cards);
  };

  /** Resolves true once `ready` holds, false when the panel went first. */
  const waitFor = async (ready: () => boolean): Promise<boolean> => {
    while (!ready()) {
      if (!state.current.mounted) return false;
      await new Promise((resolve) => setTimeout(resolve, WAIT_STEP_MS));
    }
    return state.current.mounted;
  };

  // Start: image descriptions into the cache, then the stored cards.
  useEffect(() => {
    const current = state.current;
    current.mounted = true;
    void (async () => {
      await replaceImagesWithDescriptions(item.content).catch(() => undefined);
      if (item.search_card_count > 0) {
        try {
          const { cards: stored } = await dataApi.getItemSearchCards(item.id);
          if (!current.mounted) return;
          current.shown = rememberKeywords([], stored.map((card) => card.keyword));
          const text = current.content;
          const listed = [...stored].reverse().map(
            (card): Omit<PanelCard, 'verbatim' | 'stale' | 'collapsed' | 'fromImage'> => ({
              id: current.nextId++,
              kind: 'word',
              keyword: card.keyword,
              title: card.title,
              summary: card.summary,
              query: card.query,
              sources: card.sources.map((source) => ({ title: String(source.title ?? ''), url: String(source.url ?? '') })),
              savedId: card.id,
            }),
          );
          updateCards(() => markSearchCards(listed, text, imageDescriptionsText(text)));
        } catch {
          // Without the stored cards the panel starts empty.
        }
      }
      current.loaded = true;
    })();
    return () => {
      current.mounted = false;
      const unsaved = current.cards.filter((card) => card.savedId === null).reverse();
      if (unsaved.length === 0) return;
      const { item: memo, onCardsSaved } = latestProps.current;
      dataApi
        .saveItemSearchCards(
          memo.id,
          unsaved.map(({ keyword, title, summary, query, sources }) => ({ keyword, title, summary, query, sources })),
        )
        .then(() => onCardsSaved(), () => undefined);
    };
    // Once per panel: the board keys it by the card.
  }, []);

  const run = async (cursor: number | null, givenText?: string, triggered = false) => {
    const current = state.current;
    if (current.running) return;
    current.running = true;
    setBusy(true);
    try {
      if (triggered && !(await waitFor(() => current.loaded))) return;
      const text = givenText ?? current.content;
      if (!text.trim()) return;
      let result: LiveSearchResult;
      try {
        result = await dataApi.searchMeetingKeywords(
          { content: text, cursor, shown_keywords: current.shown },
          (found) => {
            if (!current.mounted) return;
            current.shown = rememberKeywords(current.shown, [found.keyword]);
            const live = current.content;
            updateCards((list) => addFoundCard(list, found, current.nextId++, live, imageDescriptionsText(live)));
          },
          (progress) => {
            if (!current.mounted) return;
            if (progress.stage === 'llm') {
              setExcerpt(progress.excerpt);
              setStatus(null);
            } else if (progress.stage === 'search') {
              setExcerpt(null);
              setStatus('검색 중: ' + progress.keywords.join(', '));
            } else {
              setExcerpt(null);
              setStatus(progress.note);
            }
          },
        );
      } catch (error) {
        if (!current.mounted) return;
        setExcerpt(null);
        setStatus(null);
        setNotice('분석 실패: ' + errorText(error));
        return;
      }
      if (!current.mounted) return;
      updateCards((list) => reflagCards(list, current.content));
      setNotice(result.error);
      setErrors(result.errors);
      current.shown = rememberKeywords(current.shown, result.searched_keywords);
    } finally {
      current.running = false;
      if (current.mounted) setBusy(false);
    }
  };

  // Each Shift+Enter (a raised counter) searches around its cursor.
  const seenSeq = useRef(props.analyzeSeq);
  useEffect(() => {
    if (props.analyzeSeq <= seenSeq.current) return;
    seenSeq.current = props.analyzeSeq;
    void run(props.analyzeCursorPos, undefined, true);
  }, [props.analyzeSeq]);

  const searchAgain = async () => {
    const current = state.current;
    if (!(await waitFor(() => current.loaded && !current.running))) return;
    const stored = current.cards.filter((card) => card.savedId !== null);
    for (const card of stored) await dataApi.deleteItemSearchCard(item.id, card.savedId!).catch(() => undefined);
    if (stored.length > 0) latestProps.current.onCardsSaved();
    updateCards(() => []);
    setNotice(null);
    setStatus(null);
    setErrors([]);
    current.shown = [];
    const text = await replaceImagesWithDescriptions(current.content);
    await run(null, text);
  };

  const remove = async (card: PanelCard) => {
    if (card.savedId !== null) {
      try {
        await dataApi.deleteItemSearchCard(item.id, card.savedId);
      } catch {
        return;
      }
    }
    state.current.shown = forgetKeyword(state.current.shown, card.keyword);
    updateCards((list) => list.filter((c) => c.id !== card.id));
  };

  const openDetail = async (card: PanelCard) => {
    setDetail({ card, loading: true, result: null, error: null });
    try {
      const result = await dataApi.searchMeetingDetail({ keyword: card.keyword, query: card.query });
      setDetail((open) => (open?.card.id === card.id ? { card, loading: false, result, error: result.error } : open));
    } catch (error) {
      setDetail((open) => (open?.card.id === card.id ? { card, loading: false, result: null, error: errorText(error) } : open));
    }
  };

  const nothingShown = cards.length === 0 && !excerpt && !status && !notice && errors.length === 0 && !busy;

  return (
    <div ref={rootRef} className="live-search-panel">
      <div className="live-search-head">
        <span className="live-search-title">실시간 검색</span>
        {busy && <Loader2 size={13} className="live-search-spinner" />}
        <button type="button" title="기존 검색 카드를 지우고 본문 전체로 실시간 검색을 다시 실행" onClick={() => void searchAgain()}>
          <RefreshCw size={12} /> 전체 재검색
        </button>
        <span className="live-search-hint">검색: Shift + Ent</span>
      </div>
      <div className="live-search-body">
        {excerpt && (
          <div className="live-search-excerpt" title="키워드 추출을 위해 제공된 문장">
            {excerpt}
          </div>
        )}
        {status && <div className="live-search-status">{status}</div>}
        {notice && <div className="live-search-notice">{notice}</div>}
        {errors.map((error, index) => (
          <div key={index} className="live-search-error">
            {error}
          </div>
        ))}
        {nothingShown && <div className="live-search-empty">Shift+Enter를 누르면 관련 정보를 검색합니다</div>}
        {cards.map((card) => (
          <SearchCardView
            key={card.id}
            card={card}
            onToggle={() => updateCards((list) => list.map((c) => (c.id === card.id ? { ...c, collapsed: !c.collapsed } : c)))}
            onRemove={() => void remove(card)}
            onDetail={() => void openDetail(card)}
          />
        ))}
      </div>
      {detail && <DetailDialog detail={detail} anchor={rootRef.current} onClose={() => setDetail(null)} />}
    </div>
  );
}

function SearchCardView(props: { card: PanelCard; onToggle(): void; onRemove(): void; onDetail(): void }) {
  const { card } = props;
  const classes = ['meeting-card', card.collapsed && 'collapsed', card.stale && 'stale', card.fromImage && 'from-image'].filter(Boolean).join(' ');
  const badge = card.fromImage ? '이미지' : card.kind === 'sentence' ? '문장' : '단어';
  return (
    <div className={classes} data-keyword={card.keyword}>
      <div className="meeting-card-head" title={card.collapsed ? '펼치기' : '접기'} onClick={props.onToggle}>
        <span className={`meeting-card-badge ${card.kind}`}>{badge}</span>
        <span className="meeting-card-keyword">{card.keyword}</span>
        <button
          type="button"
          className="meeting-card-remove"
          title="검색 기록에서 삭제"
          onClick={(event) => {
            event.stopPropagation();
            props.onRemove();
          }}
        >
          <X size={12} />
        </button>
      </div>
      {!card.collapsed && (
        <div className="meeting-card-body">
          <div className="meeting-card-title">{card.title}</div>
          {card.summary && <p className="meeting-card-summary">{card.summary}</p>}
          <div className="meeting-card-actions">
            <button type="button" onClick={props.onDetail}>
              상세히 검색
            </button>
            {card.savedId !== null && (
              <span className="meeting-card-saved" title="검색 기록에 저장됨">
                저장됨
              </span>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

function DetailDialog({ detail, anchor, onClose }: { detail: Detail; anchor: HTMLElement | null; onClose(): void }) {
  const container = (anchor?.closest('.task-view') as HTMLElement | null) ?? document.body;
  const overlay = useFocusTrap<HTMLDivElement>();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);
  const { card, loading, result, error } = detail;
  return createPortal(
    <div ref={overlay} className="search-detail-overlay" onPointerDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="search-detail-modal meeting-detail-modal" role="dialog">
        <div className="search-detail-head">
          <span>{result?.title || card.keyword}</span>
          <button type="button" title="닫기" onClick={onClose}>
            <X size={14} />
          </button>
        </div>
        {loading ? (
          <div className="search-detail-loading">상세 검색 중...</div>
        ) : error ? (
          <div className="search-detail-error">{error}</div>
        ) : (
          result && (
            <>
              <p className="search-detail-summary">{result.summary}</p>
              <SourceList sources={result.sources} />
            </>
          )
        )}
      </div>
    </div>,
    container,
  );
}
