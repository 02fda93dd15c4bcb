// A drag from a card's out-port draws a connection; released on another
// card (or snapped to its in-port) it becomes a dependency of that card on
// the source; released on a card of another folder, a cross link; released
// on empty canvas away from the source, it opens the link menu there.
import { SNAP_RADIUS } from '../constants';
import { inAnchor, outAnchor, type Point } from '../geometry';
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

/** Farther than this from the out-port (screen pixels), a release on empty canvas opens the link menu. */
const MENU_DISTANCE = 20;

/** The card of another folder carrying the external-port marker at or above the element. */
export function externalCardUnder(element: Element | null): number | null {
  const id = element?.closest('[data-external-port]')?.getAttribute('data-external-port');
  return id ? Number(id) : null;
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
      const under = pointer.under();
      const release = ctx.toCanvas(pointer.clientX, pointer.clientY);
      const target = snapId ?? inPortCardUnder(under);
      end();
      if (target === fromId) return;
      if (target !== null) {
        if (!ctx.dependencyTargets(fromId).has(target)) ctx.addDependency(fromId, target);
        return;
      }
      const external = externalCardUnder(under);
      if (external !== null) {
        if (!ctx.crossLinkExists(fromId, external)) ctx.addCrossLink(fromId, external);
        return;
      }
      const source = ctx.cardRect(fromId);
      if (!source) return;
      const anchor = outAnchor(source);
      if (Math.hypot(release.x - anchor.x, release.y - anchor.y) * ctx.zoom() > MENU_DISTANCE) ctx.openLinkMenu(fromId, release);
    },
    onCancel: end,
  };
}
