// A press on the canvas background draws a selection rectangle; the visible
// cards it overlaps become the selection. A press that never moves is a
// click on the background.
import { rectFromCorners, rectsOverlap } from '../geometry';
import { beyondThreshold, type PointerInfo, type ToolContext, type ToolState } from './ToolContext';

export function startMarquee(ctx: ToolContext, press: PointerInfo): ToolState {
  const start = ctx.toCanvas(press.clientX, press.clientY);
  let moved = false;
  return {
    name: 'Marquee',
    onPointerMove(pointer) {
      if (!moved && !beyondThreshold(press, pointer)) return;
      moved = true;
      const rect = rectFromCorners(start, ctx.toCanvas(pointer.clientX, pointer.clientY));
      ctx.setMarquee(rect);
      ctx.setSelection(new Set(ctx.visibleCards().filter((card) => rectsOverlap(card.rect, rect)).map((card) => card.id)));
    },
    onPointerUp() {
      ctx.setMarquee(null);
      ctx.finish();
      if (!moved) ctx.backgroundClick();
    },
    onCancel() {
      ctx.setMarquee(null);
      ctx.finish();
    },
  };
}
