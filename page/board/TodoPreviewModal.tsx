// The preview of an AI-generated to-do list: the items can be removed (and
// the title edited) before they are applied.
import { Loader2, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import type { TodoList } from '../ai/prompts';
import { useFocusTrap } from '../focus/useFocusTrap';
import './LiveSearch.css';

export interface TodoPreviewModalProps {
  result: TodoList | null;
  error: string | null;
  showTitle: boolean;
  onApply(title: string, items: string[]): void;
  onClose(): void;
  /** The nearest ".task-view", else the page body. */
  container: Element;
}

export function TodoPreviewModal(props: TodoPreviewModalProps) {
  const { result, error, showTitle } = props;
  const [title, setTitle] = useState(result?.title ?? '');
  const [items, setItems] = useState<string[]>(result?.items ?? []);
  const dialogRef = useFocusTrap<HTMLDivElement>();

  useEffect(() => {
    setTitle(result?.title ?? '');
    setItems(result?.items ?? []);
  }, [result]);

  useEffect(() => {
    dialogRef.current?.focus();
  }, []);

  const apply = () => props.onApply(title.trim() || result?.title || '', items);

  return createPortal(
    <div
      className="todo-preview-overlay"
      onPointerDown={(event) => {
        event.stopPropagation();
        if (event.target === event.currentTarget) props.onClose();
      }}
    >
      <div
        ref={dialogRef}
        className="todo-preview-modal todo-gen-modal"
        role="dialog"
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          event.stopPropagation();
          props.onClose();
        }}
      >
        <div className="todo-preview-head">
          <span>할 일 생성 미리보기</span>
          <button type="button" title="닫기" onClick={props.onClose}>
            <X size={14} />
          </button>
        </div>
        {!result && !error && (
          <div className="todo-preview-loading">
            <Loader2 size={14} className="live-search-spinner" /> 할 일 생성 중…
          </div>
        )}
        {error && <div className="todo-preview-error">{error}</div>}
        {result && (
          <>
            {showTitle && (
              <input className="todo-preview-title" placeholder="제목" autoFocus value={title} onChange={(event) => setTitle(event.currentTarget.value)} />
            )}
            {items.length === 0 ? (
              <div className="todo-preview-empty">남은 항목이 없습니다</div>
            ) : (
              <ul className="todo-preview-items">
                {items.map((entry, index) => (
                  <li key={index}>
                    <span>{entry}</span>
                    <button type="button" title="항목 삭제" onClick={() => setItems((list) => list.filter((_, i) => i !== index))}>
                      <X size={12} />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
        <div className="todo-preview-actions">
          <button type="button" onClick={props.onClose}>
            취소
          </button>
          <button type="button" className="primary" disabled={!result || items.length === 0} onClick={apply}>
            적용
          </button>
        </div>
      </div>
    </div>,
    props.container,
  );
}
