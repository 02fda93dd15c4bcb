// A drag from a card's out-port draws a connection; released on another
// card (or snapped to its in-port) it becomes a dependency of that card on
// the source.
import { SNAP_RADIUS } from '../constants';
import { inAnchor, type Point } from '../geometry';
import type { PointerInfo, ToolContext, ToolState } from './ToolContext';

/** The card whose in-port the pointer snaps to: the nearest eligible one within 40 screen pixels. */
export function snapTarget(ctx: ToolContext, fromId: number, point: Point): number | null {
  const targets = ctx.dependencyTargets(fromId);
  const radius = SNAP_RADIUS / ctx.zoom();
  let best: { id: number; distance: number } | null = null;
  for (const { id, rect } of ctx.visibleCards()) {
    if (id === fromId || targets.has(id) || ctx.hasOpenEditor(id)) continue;
    const anchor = inAnchor(rect);
    const distance = Math.hypot(anchor.x - point.x, anchor.y - point.y);
    if (distance < radius && (!best || distance < best.distance)) best = { id, distance };
  }
  return best?.id ?? null;
}

/** The card carrying the in-port marker at or above the element. */
export function inPortCardUnder(element: Element | null): number | null {
  const id = element?.closest('[data-in-port]')?.getAttribute('data-in-port');
  return id ? Number(id) : null;
}

export function startConnectingPort(ctx: ToolContext, fromId: number, press: PointerInfo): ToolState {
  let point = ctx.toCanvas(press.clientX, press.clientY);
  let snapId: number | null = null;
  ctx.setConnection({ fromId, point, snapId });
  const end = () => {
    ctx.setConnection(null);
    ctx.finish();
  };
  return {
    name: 'ConnectingPort',
    onPointerMove(pointer) {
      point = ctx.toCanvas(pointer.clientX, pointer.clientY);
      snapId = snapTarget(ctx, fromId, point);
      ctx.setConnection({ fromId, point, snapId });
    },
    onPointerUp(pointer) {
      const target = snapId ?? inPortCardUnder(pointer.under());
      end();
      if (target !== null && target !== fromId && !ctx.dependencyTargets(fromId).has(target)) ctx.addDependency(fromId, target);
    },
    onCancel: end,
  };
}
