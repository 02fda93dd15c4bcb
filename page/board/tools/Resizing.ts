// A card's resize handle is dragged: the size follows on the grid and is
// stored on release.
import { resizedCard } from '../geometry';
import type { PointerInfo, ToolContext, ToolState } from './ToolContext';

export function startResizing(ctx: ToolContext, id: number, press: PointerInfo): ToolState {
  const start = ctx.cardRect(id)!;
  let size = { w: start.w, h: start.h };
  const follow = (pointer: PointerInfo) => {
    size = resizedCard(start, pointer.clientX - press.clientX, pointer.clientY - press.clientY, ctx.zoom());
    ctx.setLocalSize(id, size);
  };
  return {
    name: 'Resizing',
    onPointerMove: follow,
    onPointerUp(pointer) {
      follow(pointer);
      ctx.finish();
      ctx.saveCardSize(id, size);
    },
    onCancel() {
      ctx.setLocalSize(id, { w: start.w, h: start.h });
      ctx.finish();
    },
  };
}
