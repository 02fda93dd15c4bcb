// Cards dragged off the board follow the pointer as half-transparent
// outlines at their zoomed size, over the whole view.
import { createPortal } from 'react-dom';
import type { ProjectItem } from '../data/dataApi';
import { displayTitle } from './cardDisplay';
import type { DragGhost as Ghost } from './tools/ToolContext';

/** `items` by id; only the dragged cards' titles are worked out, while they are dragged. */
export function DragGhost({ ghost, items }: { ghost: Ghost; items: ReadonlyMap<number, ProjectItem> }) {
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
          {items.has(card.id) && displayTitle(items.get(card.id)!)}
        </div>
      ))}
    </div>,
    document.body,
  );
}
