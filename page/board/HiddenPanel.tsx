// The hidden cards: one row each with a restore button; a selected row shows
// its card in a detail panel, whose content opens the card's editor.
import { StickyNote, SquareCheck, Trash2, X } from 'lucide-react';
import { useRef } from 'react';
import type { ProjectItem } from '../data/dataApi';
import { preserveBlankLines } from '../editor/blankLines';
import { MarkdownView } from '../editor/MarkdownView';
import { displayTitle } from './cardDisplay';
import { useWheelGuard } from './useWheelGuard';

interface HiddenPanelProps {
  items: readonly ProjectItem[];
  selectedId: number | null;
  onSelect(id: number): void;
  onRestore(id: number): void;
  onDelete(item: ProjectItem, anchor: { x: number; y: number }): void;
  onCloseDetail(): void;
  onOpen(id: number): void;
}

export const KindIcon = ({ kind }: { kind: string }) => (kind === 'todo' ? <SquareCheck size={13} /> : <StickyNote size={13} />);

function HiddenDetail({ item, onDelete, onClose, onOpen }: { item: ProjectItem } & Pick<HiddenPanelProps, 'onDelete' | 'onOpen'> & { onClose(): void }) {
  const contentRef = useRef<HTMLDivElement>(null);
  useWheelGuard(contentRef);
  return (
    <div className="board-hidden-detail">
      <div className="board-hidden-detail-head">
        <span className="board-hidden-detail-title">{displayTitle(item)}</span>
        <button
          type="button"
          title="삭제"
          onClick={(event) => {
            const box = event.currentTarget.getBoundingClientRect();
            onDelete(item, { x: box.left + box.width / 2, y: box.top });
          }}
        >
          <Trash2 size={14} />
        </button>
        <button type="button" title="닫기" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      {item.due_date && <div className="board-hidden-detail-due">마감 {item.due_date}</div>}
      <div ref={contentRef} className="board-hidden-detail-content" title="클릭하여 편집" onClick={() => onOpen(item.id)}>
        {item.content.trim() ? <MarkdownView text={preserveBlankLines(item.content)} /> : <p className="board-muted">(내용 없음)</p>}
      </div>
    </div>
  );
}

export function HiddenPanel(props: HiddenPanelProps) {
  const selected = props.items.find((item) => item.id === props.selectedId);
  return (
    <div className="board-hidden-area">
      <div className="board-hidden-panel">
        {props.items.map((item) => (
          <div
            key={item.id}
            className={item.id === props.selectedId ? 'board-hidden-row active' : 'board-hidden-row'}
            onClick={() => props.onSelect(item.id)}
          >
            <KindIcon kind={item.kind} />
            <span className="board-hidden-row-title">{displayTitle(item)}</span>
            <button
              type="button"
              title="보드로 복원"
              onClick={(event) => {
                event.stopPropagation();
                props.onRestore(item.id);
              }}
            >
              복원
            </button>
          </div>
        ))}
      </div>
      {selected && <HiddenDetail item={selected} onDelete={props.onDelete} onClose={props.onCloseDetail} onOpen={props.onOpen} />}
    </div>
  );
}
