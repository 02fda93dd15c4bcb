// The preview of a generated to-do list: the items can be removed and the
// title edited before "적용" hands them back; nothing is created before.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import type { TodoList } from '../ai/prompts';
import { BoardDialog } from './BoardDialog';

export interface TodoPreviewModalProps {
  result: TodoList | null;
  error: string | null;
  showTitle: boolean;
  onApply(title: string, items: string[]): void;
  onClose(): void;
  container: Element;
}

export function TodoPreviewModal({ result, error, showTitle, onApply, onClose, container }: TodoPreviewModalProps) {
  const [title, setTitle] = useState('');
  const [items, setItems] = useState<string[]>([]);
  useEffect(() => {
    setTitle(result?.title ?? '');
    setItems(result?.items ?? []);
  }, [result]);

  return createPortal(
    <BoardDialog title="할 일 생성 미리보기" className="todo-preview-modal" onClose={onClose}>
      <div className="todo-preview-body">
        {!result && !error && (
          <div className="link-picker-empty">
            <span className="link-picker-spinner" />할 일 생성 중…
          </div>
        )}
        {error && <div className="todo-preview-error">{error}</div>}
        {result && (
          <>
            {showTitle && (
              <input className="todo-preview-title" autoFocus placeholder="제목" value={title} onChange={(event) => setTitle(event.currentTarget.value)} />
            )}
            {items.length === 0 ? (
              <div className="link-picker-empty">남은 항목이 없습니다</div>
            ) : (
              <ul className="todo-preview-items">
                {items.map((text, index) => (
                  <li key={index}>
                    <span>{text}</span>
                    <button type="button" title="항목 삭제" onClick={() => setItems((list) => list.filter((_, i) => i !== index))}>
                      ×
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
      </div>
      <div className="todo-preview-actions">
        <button type="button" onClick={onClose}>
          취소
        </button>
        <button type="button" disabled={!result || items.length === 0} onClick={() => result && onApply(title.trim() || result.title, items)}>
          적용
        </button>
      </div>
    </BoardDialog>,
    container,
  );
}
