// The frame of the board's small dialogs: a backdrop that closes on a press
// of its own, a focused dialog that Escape closes, and a head with the title
// and a close button.
import { useEffect, type ReactNode } from 'react';
import { useFocusTrap } from '../focus/useFocusTrap';

interface BoardDialogProps {
  title: string;
  className: string;
  onClose(): void;
  children: ReactNode;
}

export function BoardDialog({ title, className, onClose, children }: BoardDialogProps) {
  const dialogRef = useFocusTrap<HTMLDivElement>();
  useEffect(() => dialogRef.current?.focus(), []);
  return (
    <div
      className="board-dialog-backdrop"
      onPointerDown={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.target === event.currentTarget && onClose()}
    >
      <div
        className={`task-modal board-dialog ${className}`}
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        ref={dialogRef}
        onKeyDown={(event) => event.key === 'Escape' && onClose()}
      >
        <div className="board-dialog-head">
          <span>{title}</span>
          <button type="button" className="board-dialog-close" title="닫기" aria-label="닫기" onClick={onClose}>
            ×
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
