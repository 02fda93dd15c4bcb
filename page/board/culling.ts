// Which cards and edges are worth drawing: those within the visible region
// and a margin around it (the view alone on opening). A folder of 1,000
// cards shows a few dozen at a time; mounting only those keeps opening,
// scrolling and dragging smooth. The cards are indexed by the cells of the
// canvas they meet, so that culling, which runs on every scroll, looks at
// the cards near the view only, not at every card of a folder of thousands.
// Pure set math over rectangles; nothing here reads the DOM.
import { CANVAS_H, CANVAS_W } from './constants';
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

/** Canvas pixels per side of a cell of the index. */
const CELL = 250;
const COLUMNS = Math.ceil(CANVAS_W / CELL);
const ROWS = Math.ceil(CANVAS_H / CELL);
// Rectangles beyond the canvas (stored so, or default slots far down) go to its edge cells.
const columnOf = (x: number) => Math.min(COLUMNS - 1, Math.max(0, Math.floor(x / CELL)));
const rowOf = (y: number) => Math.min(ROWS - 1, Math.max(0, Math.floor(y / CELL)));

/** The cards' rectangles, each listed in the cells of the canvas it meets. */
export interface CullIndex {
  ids: readonly number[];
  rects: readonly Rect[];
  /** Per cell (row by row), the places in `ids` of the rectangles meeting it, in order. */
  cells: readonly number[][];
}

/** Indexes the rectangles of a layout; culling keeps their order. */
export function indexRects(layout: ReadonlyMap<number, Rect>): CullIndex {
  const ids: number[] = [];
  const rects: Rect[] = [];
  const cells: number[][] = Array.from({ length: COLUMNS * ROWS }, () => []);
  layout.forEach((rect, id) => {
    const place = ids.length;
    ids.push(id);
    rects.push(rect);
    for (let row = rowOf(rect.y); row <= rowOf(rect.y + rect.h); row++) {
      for (let column = columnOf(rect.x); column <= columnOf(rect.x + rect.w); column++) cells[row * COLUMNS + column]!.push(place);
    }
  });
  return { ids, rects, cells };
}

/** The ids whose rectangles meet the culling rectangle, in the layout's order. */
export function cullCards(index: CullIndex, area: Rect): Set<number> {
  const found = new Set<number>();
  for (let row = rowOf(area.y); row <= rowOf(area.y + area.h); row++) {
    for (let column = columnOf(area.x); column <= columnOf(area.x + area.w); column++) {
      for (const place of index.cells[row * COLUMNS + column]!) if (rectsOverlap(index.rects[place]!, area)) found.add(place);
    }
  }
  return new Set([...found].sort((a, b) => a - b).map((place) => index.ids[place]!));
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
