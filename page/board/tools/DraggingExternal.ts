// A card of another folder pressed on this board: dragged, it takes a new
// place here (no grid); released where it was pressed, it opens its folder.
import { CANVAS_H, CANVAS_W, CARD_DEFAULT_H, CARD_DEFAULT_W } from '../constants';
import { clamp, type Point } from '../geometry';
import { beyondThreshold, type PointerInfo, type ToolContext, type ToolState } from './ToolContext';

export function startDraggingExternal(ctx: ToolContext, id: number, start: Point, press: PointerInfo): ToolState {
  const grab = ctx.toCanvas(press.clientX, press.clientY);
  const offset = { x: grab.x - start.x, y: grab.y - start.y };
  let moved = false;
  let at = start;
  const end = () => {
    ctx.setExternalPosition(id, null);
    ctx.finish();
  };
  return {
    name: 'DraggingExternal',
    onPointerMove(pointer) {
      if (!moved && !beyondThreshold(press, pointer)) return;
      moved = true;
      const point = ctx.toCanvas(pointer.clientX, pointer.clientY);
      at = {
        x: clamp(point.x - offset.x, 0, CANVAS_W - CARD_DEFAULT_W),
        y: clamp(point.y - offset.y, 0, CANVAS_H - CARD_DEFAULT_H),
      };
      ctx.setExternalPosition(id, at);
    },
    onPointerUp() {
      if (moved) {
        // The drawn place stays until the reload brings the stored one.
        ctx.saveExternalMove(id, at);
        ctx.finish();
        return;
      }
      end();
      ctx.openExternal(id);
    },
    onCancel: end,
  };
}
