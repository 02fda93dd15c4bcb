// Cards follow the pointer on the grid inside the board. Outside the scroll
// area a ghost follows instead and the folder row under the pointer becomes
// the drop target; released there the cards move to that folder, released
// elsewhere outside they go back.
import { clampToCanvas, dragPosition, type Point } from '../geometry';
import type { PointerInfo, ToolContext, ToolState } from './ToolContext';

/** The folder id carried by the element under the pointer (a sidebar row), if any. */
export function folderUnder(element: Element | null): number | null {
  const id = element?.closest('[data-project-id]')?.getAttribute('data-project-id');
  return id ? Number(id) : null;
}

function inside(rect: DOMRect | null, pointer: PointerInfo): boolean {
  return !!rect && pointer.clientX >= rect.left && pointer.clientX <= rect.right && pointer.clientY >= rect.top && pointer.clientY <= rect.bottom;
}

export function startDraggingCards(ctx: ToolContext, grabbedId: number, ids: readonly number[], press: PointerInfo): ToolState {
  const zoom = ctx.zoom();
  const grabbed = ctx.cardRect(grabbedId)!;
  const pressPoint = ctx.toCanvas(press.clientX, press.clientY);
  const offset = { x: pressPoint.x - grabbed.x, y: pressPoint.y - grabbed.y };
  const starts = new Map(ids.flatMap((id) => {
    const rect = ctx.cardRect(id);
    return rect ? [[id, rect] as const] : [];
  }));
  const moving = new Set(starts.keys());
  let current = new Map([...starts].map(([id, rect]) => [id, { x: rect.x, y: rect.y }]));
  let ghostShown = false;
  let hoverFolder: number | null = null;

  const restore = () => ctx.setLocalPositions(new Map([...starts].map(([id, rect]) => [id, { x: rect.x, y: rect.y }])));

  const end = () => {
    ctx.setDragging(null, false);
    ctx.setGhost(null);
    ctx.setHoverFolder(null);
    ctx.finish();
  };

  ctx.setDragging(moving, false);

  return {
    name: 'DraggingCards',
    onPointerMove(pointer) {
      if (!inside(ctx.scrollAreaRect(), pointer)) {
        ghostShown = true;
        hoverFolder = folderUnder(pointer.under());
        ctx.setHoverFolder(hoverFolder);
        ctx.setDragging(moving, true);
        ctx.setGhost({
          clientX: pointer.clientX,
          clientY: pointer.clientY,
          grabX: offset.x * zoom,
          grabY: offset.y * zoom,
          cards: [...starts].map(([id, rect]) => ({
            id,
            dx: (rect.x - grabbed.x) * zoom,
            dy: (rect.y - grabbed.y) * zoom,
            w: rect.w * zoom,
            h: rect.h * zoom,
          })),
        });
        return;
      }
      if (ghostShown) {
        ghostShown = false;
        hoverFolder = null;
        ctx.setGhost(null);
        ctx.setHoverFolder(null);
        ctx.setDragging(moving, false);
      }
      const at = ctx.toCanvas(pointer.clientX, pointer.clientY);
      const to = dragPosition({ x: at.x - offset.x, y: at.y - offset.y }, grabbed);
      const dx = to.x - grabbed.x;
      const dy = to.y - grabbed.y;
      const positions = new Map<number, Point>();
      for (const [id, rect] of starts) {
        positions.set(id, id === grabbedId ? to : clampToCanvas({ x: rect.x + dx, y: rect.y + dy }, rect));
      }
      current = positions;
      ctx.setLocalPositions(positions);
    },
    onPointerUp() {
      const ids = [...starts.keys()];
      if (hoverFolder !== null) {
        ctx.moveToFolder(ids, hoverFolder);
      } else if (ghostShown) {
        restore();
      } else {
        const rounded = new Map([...current].map(([id, p]) => [id, { x: Math.round(p.x), y: Math.round(p.y) }]));
        if (ids.length > 1) ctx.saveBulkMove(rounded);
        else ctx.saveMove(grabbedId, rounded.get(grabbedId)!);
      }
      end();
    },
    onCancel() {
      restore();
      end();
    },
  };
}
