// The menu a connection dropped on empty canvas opens: a new card there,
// linked from the source, or a card of another folder.
import type { PointerEvent } from 'react';
import type { CardKind } from './boardProps';

interface LinkMenuProps {
  x: number;
  y: number;
  onCreate(kind: CardKind): void;
  onCrossLink(): void;
}

const keepPress = (event: PointerEvent) => event.stopPropagation();

export function LinkMenu({ x, y, onCreate, onCrossLink }: LinkMenuProps) {
  return (
    <div className="board-card-menu board-link-menu" style={{ left: x, top: y }} onPointerDown={keepPress}>
      <button type="button" title="이 위치에 메모를 만들고 연결" onClick={() => onCreate('memo')}>
        메모
      </button>
      <button type="button" title="이 위치에 할 일을 만들고 연결" onClick={() => onCreate('todo')}>
        할 일
      </button>
      <button type="button" title="다른 폴더의 카드와 연결" onClick={onCrossLink}>
        다른 폴더 연결
      </button>
    </div>
  );
}
