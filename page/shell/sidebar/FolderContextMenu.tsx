// The small menu of a right click on a folder row; a press outside it or
// Escape closes it.
import { useCallback, useEffect, useRef } from 'react';
import { useEscapeKey } from '../../board/useBoardKeys';

interface FolderContextMenuProps {
  x: number;
  y: number;
  canAddSubfolder: boolean;
  onClose(): void;
  onAddSubfolder(): void;
  onDelete(): void;
}

export function FolderContextMenu({ x, y, canAddSubfolder, onClose, onAddSubfolder, onDelete }: FolderContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) close.current();
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, []);
  useEscapeKey(true, useCallback(() => close.current(), []));
  const choose = (action: () => void) => () => {
    onClose();
    action();
  };
  return (
    <div ref={ref} className="board-card-menu folder-context-menu" style={{ left: x, top: y }} role="menu">
      {canAddSubfolder && (
        <button type="button" role="menuitem" title="이 폴더 아래에 하위 폴더 추가" onClick={choose(onAddSubfolder)}>
          새폴더
        </button>
      )}
      <button type="button" role="menuitem" className="danger" title="폴더 삭제 (내부의 모든 할 일과 메모 포함)" onClick={choose(onDelete)}>
        삭제
      </button>
    </div>
  );
}
