// A card is pressed: a release within the threshold opens its editor, a move
// beyond it starts dragging it (with the selection it belongs to).
import { startDraggingCards } from './DraggingCards';
import { beyondThreshold, type PointerInfo, type ToolContext, type ToolState } from './ToolContext';

export function startPointingCard(ctx: ToolContext, id: number, press: PointerInfo): ToolState {
  const selection = ctx.selection();
  const group = selection.has(id) && selection.size > 1 ? [...selection] : [id];
  if (!selection.has(id) && selection.size > 0) ctx.setSelection(new Set());
  return {
    name: 'PointingCard',
    onPointerMove(pointer) {
      if (!beyondThreshold(press, pointer)) return;
      const dragging = startDraggingCards(ctx, id, group, press);
      ctx.setTool(dragging);
      dragging.onPointerMove!(pointer);
    },
    onPointerUp() {
      ctx.finish();
      ctx.openEditor(id);
    },
    onCancel() {
      ctx.finish();
    },
  };
}
