// Draws the open confirmation dialogs, each newer one above the older; only
// the top one can be answered (its backdrop covers the ones below).
import { Maximize2, Trash2 } from 'lucide-react';
import type { CSSProperties } from 'react';
import { useFocusTrap } from '../focus/useFocusTrap';
import { answerTopConfirm, confirmPlacement, useConfirmStack, type ConfirmEntry } from './confirm';
import './ConfirmStack.css';

function ConfirmDialog({ entry, index, isTop }: { entry: ConfirmEntry; index: number; isTop: boolean }) {
  const placement = confirmPlacement(entry.anchor, index, window.innerWidth);
  const style: CSSProperties =
    'offset' in placement
      ? { transform: `translate(${placement.offset}px, ${placement.offset}px)` }
      : { position: 'fixed', left: placement.left, top: placement.top, transform: 'translate(-50%, -100%)' };
  const isApply = entry.kind === 'apply';
  const backdrop = useFocusTrap<HTMLDivElement>();
  return (
    <div
      ref={backdrop}
      className={`confirm-backdrop${entry.anchor ? '' : ' dimmed'}`}
      style={{ zIndex: 10000 + index }}
      onMouseDown={(event) => {
        if (isTop && event.target === event.currentTarget) answerTopConfirm(false);
      }}
    >
      <div
        className="confirm-dialog"
        role="alertdialog"
        aria-modal="true"
        style={style}
        onKeyDown={(event) => {
          if (event.key === 'Escape' && isTop) {
            event.stopPropagation();
            answerTopConfirm(false);
          }
        }}
      >
        <div className="confirm-title">
          {isApply ? <Maximize2 size={16} /> : <Trash2 size={16} />}
          {isApply ? '적용 확인' : '삭제 확인'}
        </div>
        <p className="confirm-message">{entry.message}</p>
        <div className="confirm-actions">
          <button type="button" className="confirm-cancel" autoFocus onClick={() => answerTopConfirm(false)}>
            취소
          </button>
          <button type="button" className="confirm-accept" onClick={() => answerTopConfirm(true)}>
            {isApply ? '적용' : '삭제'}
          </button>
        </div>
      </div>
    </div>
  );
}

export function ConfirmStack() {
  const stack = useConfirmStack();
  return (
    <>
      {stack.map((entry, index) => (
        <ConfirmDialog key={entry.id} entry={entry} index={index} isTop={index === stack.length - 1} />
      ))}
    </>
  );
}
