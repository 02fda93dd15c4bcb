// Cards dragged off the board follow the pointer as half-transparent
// outlines at their zoomed size, over the whole view.
import { createPortal } from 'react-dom';
import type { DragGhost as Ghost } from './tools/ToolContext';

export function DragGhost({ ghost, titles }: { ghost: Ghost; titles: ReadonlyMap<number, string> }) {
  return createPortal(
    <div className="board-drag-ghost">
      {ghost.cards.map((card) => (
        <div
          key={card.id}
          className="board-drag-ghost-card"
          style={{
            left: ghost.clientX - ghost.grabX + card.dx,
            top: ghost.clientY - ghost.grabY + card.dy,
            width: card.w,
            height: card.h,
          }}
        >
          {titles.get(card.id)}
        </div>
      ))}
    </div>,
    document.body,
  );
}
