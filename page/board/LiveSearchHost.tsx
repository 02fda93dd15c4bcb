// Places the live search panel beside the front memo editor and feeds it the
// memo's live draft; its handle collapses the panel to the edge.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useSyncExternalStore, type CSSProperties, type RefObject } from 'react';
import type { ProjectItem } from '../data/dataApi';
import { LiveSearchPanel } from './LiveSearchPanel';

export interface LiveDraft {
  id: number;
  content: string;
}

export interface LiveSearchHostProps {
  item: ProjectItem;
  draftRef: RefObject<LiveDraft | null>;
  subscribeDraft(listener: () => void): () => void;
  onCardsSaved(): void;
  style: CSSProperties;
  collapsed: boolean;
  onToggleCollapse(): void;
  analyzeSeq: number;
  analyzeCursorPos: number | null;
}

export function LiveSearchHost(props: LiveSearchHostProps) {
  const { item, draftRef, collapsed } = props;
  const content = useSyncExternalStore(props.subscribeDraft, () => {
    const draft = draftRef.current;
    return draft && draft.id === item.id ? draft.content : item.content;
  });
  return (
    <div className={collapsed ? 'live-search-host stack-search-panel collapsed' : 'live-search-host stack-search-panel'} style={props.style}>
      <button
        type="button"
        className="live-search-collapse"
        title={collapsed ? '실시간 검색 패널 펼치기' : '실시간 검색 패널 접기'}
        onClick={props.onToggleCollapse}
      >
        {collapsed ? <ChevronLeft size={14} /> : <ChevronRight size={14} />}
      </button>
      <div className="live-search-content">
        <LiveSearchPanel
          item={item}
          content={content}
          onCardsSaved={props.onCardsSaved}
          analyzeSeq={props.analyzeSeq}
          analyzeCursorPos={props.analyzeCursorPos}
        />
      </div>
    </div>
  );
}
