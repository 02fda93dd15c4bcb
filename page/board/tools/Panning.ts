// With the space bar held, a press on the board drags the view: the scroll
// offsets follow the pointer until release.
import type { PointerInfo, ToolContext, ToolState } from './ToolContext';

export function startPanning(ctx: ToolContext, press: PointerInfo): ToolState {
  const start = ctx.scrollOffsets();
  const follow = (pointer: PointerInfo) =>
    ctx.scrollTo(start.x - (pointer.clientX - press.clientX), start.y - (pointer.clientY - press.clientY));
  return {
    name: 'Panning',
    onPointerMove: follow,
    onPointerUp(pointer) {
      follow(pointer);
      ctx.finish();
    },
    onCancel() {
      ctx.finish();
    },
  };
}
