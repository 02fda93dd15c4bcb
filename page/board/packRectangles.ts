// Rectangle packing behind "arrange": a free-list of maximal rectangles,
// each item placed top-most then left-most, allowed to shrink or stretch by
// a few pixels so that neighbours line up.
import type { Rect } from './geometry';

export interface PackItem {
  id: number;
  w: number;
  h: number;
}

export interface PackOptions {
  /** How far an item may be narrowed, shortened or stretched to fit. */
  flex?: number;
  minW?: number;
  minH?: number;
}

const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

const inside = (a: Rect, b: Rect) => a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;

const sameRect = (a: Rect, b: Rect) => a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;

/** The parts of a free rectangle around an occupied one: above, below, left, right. */
function splitFree(free: Rect, used: Rect): Rect[] {
  const pieces: Rect[] = [];
  if (used.y > free.y) pieces.push({ x: free.x, y: free.y, w: free.w, h: used.y - free.y });
  if (free.y + free.h > used.y + used.h) {
    pieces.push({ x: free.x, y: used.y + used.h, w: free.w, h: free.y + free.h - (used.y + used.h) });
  }
  if (used.x > free.x) pieces.push({ x: free.x, y: free.y, w: used.x - free.x, h: free.h });
  if (free.x + free.w > used.x + used.w) {
    pieces.push({ x: used.x + used.w, y: free.y, w: free.x + free.w - (used.x + used.w), h: free.h });
  }
  return pieces;
}

/** Drops every free rectangle that lies inside another; of identical ones the first stays. */
function prune(free: Rect[]): Rect[] {
  return free.filter((rect, i) =>
    free.every((other, j) => i === j || !inside(rect, other) || (sameRect(rect, other) && i < j)),
  );
}

/** Places the items, in order, into a strip of the given width; answers id → placed rectangle. */
export function packRectangles(
  items: readonly PackItem[],
  width: number,
  gap: number,
  { flex = 0, minW = 0, minH = 0 }: PackOptions = {},
): Map<number, Rect> {
  const placed = new Map<number, Rect>();
  let free: Rect[] = [{ x: 0, y: 0, w: width, h: Infinity }];
  let bottom = 0;

  for (const item of items) {
    const wanted = Math.min(item.w, width);
    const smallestW = Math.min(wanted, Math.max(minW, wanted - flex));
    const smallestH = Math.min(item.h, Math.max(minH, item.h - flex));

    let best: { rect: Rect; w: number; h: number } | null = null;
    for (const rect of free) {
      const w = rect.w >= wanted ? wanted : rect.w >= smallestW ? rect.w : null;
      const h = rect.h >= item.h ? item.h : rect.h >= smallestH ? rect.h : null;
      if (w === null || h === null) continue;
      if (!best || rect.y < best.rect.y || (rect.y === best.rect.y && rect.x < best.rect.x)) best = { rect, w, h };
    }
    best ??= { rect: { x: 0, y: bottom, w: width, h: Infinity }, w: wanted, h: item.h };

    let { w, h } = best;
    const { rect } = best;
    const spareW = rect.w - w - gap;
    if (spareW > 0 && spareW <= flex) w += spareW;
    const spareH = rect.h - h - gap;
    if (Number.isFinite(rect.h) && spareH > 0 && spareH <= flex) h += spareH;

    placed.set(item.id, { x: rect.x, y: rect.y, w, h });
    bottom = Math.max(bottom, rect.y + h + gap);

    const used: Rect = { x: rect.x, y: rect.y, w: w + gap, h: h + gap };
    free = prune(free.flatMap((f) => (overlaps(f, used) ? splitFree(f, used) : [f])));
  }
  return placed;
}
