// The preview of an AI-organised memo: the rendered result, with the title
// to be given when the whole memo was organised, and what became of the memo
// meanwhile; nothing changes before "적용". A modal dialog: it takes the
// focus and keeps Tab inside, and Escape or a press on the backdrop closes it.
import { useEffect, useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { preserveBlankLines } from '../editor/blankLines';
import { MarkdownView } from '../editor/MarkdownView';
import { useFocusTrap } from '../focus/useFocusTrap';
import { MEMO_CHANGE_NOTICES } from './organize';
import type { OrganizePreviewState } from './useOrganize';
import './LiveSearch.css';

export interface OrganizePreviewProps {
  preview: OrganizePreviewState;
  onApply(title: string): void;
  onClose(): void;
  /** The nearest ".task-view", else the page body. */
  container: Element;
}

export function OrganizePreview({ preview, onApply, onClose, container }: OrganizePreviewProps) {
  const [title, setTitle] = useState(preview.title ?? '');
  const overlayRef = useFocusTrap<HTMLDivElement>();
  const dialogRef = useRef<HTMLDivElement>(null);
  const titleRef = useRef<HTMLInputElement>(null);
  const headingId = useId();

  useEffect(() => {
    (titleRef.current ?? dialogRef.current)?.focus();
  }, []);

  return createPortal(
    <div
      ref={overlayRef}
      className="organize-preview-overlay"
      onPointerDown={(event) => {
        // Presses here are the dialog's own: they never reach the editor frame behind it.
        event.stopPropagation();
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={dialogRef}
        className="organize-preview"
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          event.stopPropagation();
          onClose();
        }}
      >
        <div className="todo-preview-head" id={headingId}>
          AI 정리 미리보기
        </div>
        {preview.title !== null && (
          <input ref={titleRef} className="todo-preview-title" placeholder="제목" value={title} onChange={(event) => setTitle(event.currentTarget.value)} />
        )}
        <div className="organize-preview-body">
          <MarkdownView text={preserveBlankLines(preview.content)} />
        </div>
        {preview.change !== 'none' && <div className="organize-preview-notice">{MEMO_CHANGE_NOTICES[preview.change]}</div>}
        <div className="todo-preview-actions">
          <button type="button" onClick={onClose}>
            취소
          </button>
          {/* An empty body would empty the memo; a changed one no longer holds what the result replaces. */}
          <button type="button" className="primary" disabled={!preview.content.trim() || preview.change === 'changed'} onClick={() => onApply(title)}>
            적용
          </button>
        </div>
      </div>
    </div>,
    container,
  );
}
