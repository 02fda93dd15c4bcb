// Which cards and edges are worth drawing: those within the visible region
// and a margin around it (the view alone on opening). A folder of 1,000
// cards shows a few dozen at a time; mounting only those keeps opening,
// scrolling and dragging smooth.
// Pure set math over rectangles; nothing here reads the DOM.
import { rectsOverlap, type Point, type Rect, type Region } from './geometry';

/** The visible region itself, as a rectangle. */
export function regionRect(region: Region): Rect {
  return { x: region.x, y: region.y, w: region.width, h: region.height };
}

/** The visible region grown by a quarter of its size on every side (at least 200 canvas pixels). */
export function cullingRect(region: Region): Rect {
  const mx = Math.max(200, region.width / 4);
  const my = Math.max(200, region.height / 4);
  return { x: region.x - mx, y: region.y - my, w: region.width + 2 * mx, h: region.height + 2 * my };
}

/** The ids whose rectangles meet the culling rectangle. */
export function cullCards(rects: ReadonlyMap<number, Rect>, area: Rect): Set<number> {
  const shown = new Set<number>();
  for (const [id, rect] of rects) if (rectsOverlap(rect, area)) shown.add(id);
  return shown;
}

/** True when an edge between two anchors can cross the area: the box of its curve's control points meets it. */
export function edgeMayShow(from: Point, to: Point, area: Rect): boolean {
  const r = from.x + 12;
  const a = to.x - 12;
  const c = Math.max(40, Math.abs(a - r) * 0.5, Math.abs(to.y - from.y) * 0.4);
  const xs = [from.x, r + c, a - c, to.x];
  const left = Math.min(...xs);
  const top = Math.min(from.y, to.y);
  // A horizontal edge has no height; give the box one pixel so it can meet the area.
  return rectsOverlap({ x: left, y: top, w: Math.max(...xs) - left, h: Math.abs(to.y - from.y) + 1 }, area);
}
