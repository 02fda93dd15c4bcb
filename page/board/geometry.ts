// Where cards, editors, ports and edges lie on the canvas. Pure functions of
// records and numbers: nothing here reads the DOM or the board's state.
import {
  CANVAS_H,
  CANVAS_W,
  CARD_DEFAULT_H,
  CARD_DEFAULT_W,
  EDITOR_DEFAULT_H,
  EDITOR_DEFAULT_W,
  GRID_STEP,
  ZOOM_MAX,
  ZOOM_MIN,
  ZOOM_STEP,
} from './constants';

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  w: number;
  h: number;
}

export type Rect = Point & Size;

/** The part of the canvas the scroll area shows, in canvas units. */
export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The item fields the geometry reads. */
export interface PlacedRecord {
  pos_x: number | null;
  pos_y: number | null;
  card_w: number | null;
  card_h: number | null;
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(Math.max(value, min), max);
}

/** Rounds to the drag grid. */
export function snapToGrid(value: number): number {
  return Math.round(value / GRID_STEP) * GRID_STEP;
}

/** The default place of the j-th visible card: three columns, 360 apart, rows 160 apart. */
export function defaultSlot(index: number): Point {
  return { x: 40 + (index % 3) * 360, y: 40 + Math.floor(index / 3) * 160 };
}

/** A card's position: the local override, else its stored position when both halves are set, else its slot. */
export function cardPosition(item: PlacedRecord, index: number, local?: Point): Point {
  if (local) return local;
  if (item.pos_x !== null && item.pos_y !== null) return { x: item.pos_x, y: item.pos_y };
  return defaultSlot(index);
}

/** A card's size: the local override, else the stored size held inside the canvas and above the minimum. */
export function cardSize(item: PlacedRecord, local?: Size): Size {
  if (local) return local;
  return {
    w: clamp(item.card_w || CARD_DEFAULT_W, CARD_DEFAULT_W, CANVAS_W),
    h: clamp(item.card_h || CARD_DEFAULT_H, CARD_DEFAULT_H, CANVAS_H),
  };
}

/**
 * The rectangles of the visible cards, in their order (which places the cards
 * without a stored position), with the local overrides. Derived again after
 * every change of the items, most of which move nothing (a record read, a
 * title saved): a card that did not move keeps its rectangle of `previous`,
 * and when none moved `previous` itself is answered, so that what is drawn
 * from it need not be worked out again.
 */
export function layOutCards(
  visible: readonly (PlacedRecord & { id: number })[],
  localPositions: ReadonlyMap<number, Point>,
  localSizes: ReadonlyMap<number, Size>,
  previous?: ReadonlyMap<number, Rect>,
): ReadonlyMap<number, Rect> {
  const rects = new Map<number, Rect>();
  let same = previous?.size === visible.length;
  visible.forEach((item, index) => {
    const { x, y } = cardPosition(item, index, localPositions.get(item.id));
    const { w, h } = cardSize(item, localSizes.get(item.id));
    const before = previous?.get(item.id);
    if (before && before.x === x && before.y === y && before.w === w && before.h === h) {
      rects.set(item.id, before);
    } else {
      rects.set(item.id, { x, y, w, h });
      same = false;
    }
  });
  // The same rectangles in the same order: the same layout.
  return same && previous && [...previous.keys()].every((id, index) => id === visible[index]!.id) ? previous : rects;
}

/** A card size as stored: rounded, and null for the default of either side. */
export function storedCardSize(size: Size): { card_w: number | null; card_h: number | null } {
  const w = Math.round(size.w);
  const h = Math.round(size.h);
  return { card_w: w === CARD_DEFAULT_W ? null : w, card_h: h === CARD_DEFAULT_H ? null : h };
}

/** An editor size as stored: rounded, and null for the default of either side. */
export function storedEditorSize(size: Size): { editor_w: number | null; editor_h: number | null } {
  const w = Math.round(size.w);
  const h = Math.round(size.h);
  return { editor_w: w === EDITOR_DEFAULT_W ? null : w, editor_h: h === EDITOR_DEFAULT_H ? null : h };
}

/** The screen size an editor opens with. */
export function editorOpenSize(item: { editor_w: number | null; editor_h: number | null }): Size {
  return {
    w: Math.max(EDITOR_DEFAULT_W, item.editor_w || EDITOR_DEFAULT_W),
    h: Math.max(EDITOR_DEFAULT_H, item.editor_h || EDITOR_DEFAULT_H),
  };
}

/** Keeps a rectangle of the given size inside the canvas. */
export function clampToCanvas(point: Point, size: Size): Point {
  return { x: clamp(point.x, 0, CANVAS_W - size.w), y: clamp(point.y, 0, CANVAS_H - size.h) };
}

/** A dragged card's place: snapped to the grid, then held inside the canvas. */
export function dragPosition(point: Point, size: Size): Point {
  return clampToCanvas({ x: snapToGrid(point.x), y: snapToGrid(point.y) }, size);
}

/** The card size while its resize handle is dragged by (dx, dy) screen pixels. */
export function resizedCard(start: Size, dx: number, dy: number, zoom: number): Size {
  return {
    w: clamp(snapToGrid(start.w + dx / zoom), CARD_DEFAULT_W, CANVAS_W),
    h: clamp(snapToGrid(start.h + dy / zoom), CARD_DEFAULT_H, CANVAS_H),
  };
}

/** The editor size (screen pixels, no grid) while its handle is dragged by (dx, dy). */
export function resizedEditor(start: Size, dx: number, dy: number): Size {
  return { w: Math.max(EDITOR_DEFAULT_W, Math.round(start.w + dx)), h: Math.max(EDITOR_DEFAULT_H, Math.round(start.h + dy)) };
}

/** The middle of a rectangle's right edge, where its edges leave. */
export function outAnchor(rect: Rect): Point {
  return { x: rect.x + rect.w, y: rect.y + rect.h / 2 };
}

/** The middle of a rectangle's left edge, where its edges arrive. */
export function inAnchor(rect: Rect): Point {
  return { x: rect.x, y: rect.y + rect.h / 2 };
}

/** An open editor's frame in canvas units (it is drawn at screen scale). */
export function editorCanvasRect(frame: Rect, zoom: number): Rect {
  return { x: frame.x, y: frame.y, w: frame.w / zoom, h: frame.h / zoom };
}

/** Edges end this far left of the in-anchor, where the arrowhead's tip lies. */
export const ARROW_INSET = 7;

/**
 * An edge from an out-anchor to an in-anchor: a 12-pixel stub out, a cubic
 * curve that bows out by at least 40 pixels, and a 12-pixel stub in.
 */
export function edgePath(x1: number, y1: number, x2: number, y2: number): string {
  const r = x1 + 12;
  const a = x2 - 12;
  const c = Math.max(40, Math.abs(a - r) * 0.5, Math.abs(y2 - y1) * 0.4);
  return `M ${x1} ${y1} L ${r} ${y1} C ${r + c} ${y1} ${a - c} ${y2} ${a} ${y2} L ${x2} ${y2}`;
}

/**
 * Where an editor of the given screen size goes so that it lies inside the
 * visible region (8 screen pixels in, and above the lowest `clearBottom`
 * screen pixels) and inside the canvas.
 */
export function clampEditorRect(at: Point, screenSize: Size, zoom: number, visible: Region, clearBottom = 0): Point {
  const w = screenSize.w / zoom;
  const h = screenSize.h / zoom;
  const margin = 8 / zoom;
  const bottomMargin = Math.max(8, clearBottom) / zoom;
  // Math.max last: the lower bound wins when the region is too small.
  const x = Math.max(visible.x + margin, Math.min(at.x, visible.x + visible.width - w - margin));
  const y = Math.max(visible.y + margin, Math.min(at.y, visible.y + visible.height - h - bottomMargin));
  return { x: clamp(x, 0, CANVAS_W - w), y: clamp(y, 0, CANVAS_H - h) };
}

/** The visible region of a scroll area, in canvas units. */
export function visibleRegion(
  scroll: { scrollLeft: number; scrollTop: number; clientWidth: number; clientHeight: number } | null,
  zoom: number,
): Region {
  if (!scroll) return { x: 0, y: 0, width: CANVAS_W, height: CANVAS_H };
  return {
    x: scroll.scrollLeft / zoom,
    y: scroll.scrollTop / zoom,
    width: scroll.clientWidth / zoom,
    height: scroll.clientHeight / zoom,
  };
}

/** Where a new card goes: centred on the top-left quarter of the visible region. */
export function newCardPoint(visible: Region): Point {
  return {
    x: clamp(visible.x + visible.width / 4 - CARD_DEFAULT_W / 2, 0, CANVAS_W - CARD_DEFAULT_W),
    y: clamp(visible.y + visible.height / 4 - CARD_DEFAULT_H / 2, 0, CANVAS_H - CARD_DEFAULT_H),
  };
}

/** Scroll offsets that put the centre of a canvas rectangle in the middle of the scroll area. */
export function centeredScroll(rect: Rect, zoom: number, client: { width: number; height: number }): Point {
  return {
    x: Math.max(0, (rect.x + rect.w / 2) * zoom - client.width / 2),
    y: Math.max(0, (rect.y + rect.h / 2) * zoom - client.height / 2),
  };
}

/** The zoom after one step up (+1) or down (−1): held in range, one decimal. */
export function stepZoom(zoom: number, direction: 1 | -1): number {
  return clampZoom(Math.round((zoom + direction * ZOOM_STEP) * 10) / 10);
}

export function clampZoom(zoom: number): number {
  return clamp(zoom, ZOOM_MIN, ZOOM_MAX);
}

/** The scroll offset that keeps the canvas point under `anchor` (a point in the scroll area) still. */
export function anchoredScroll(oldScroll: number, anchor: number, oldZoom: number, newZoom: number): number {
  return ((oldScroll + anchor) / oldZoom) * newZoom - anchor;
}

/** True when two rectangles share some area (touching edges do not count). */
export function rectsOverlap(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

/** The rectangle spanned by two corners. */
export function rectFromCorners(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(a.x - b.x), h: Math.abs(a.y - b.y) };
}

/** The cross-folder link fields the external-card position reads. */
export interface CrossLinkEnds {
  from_item_id: number;
  to_item_id: number;
}

/**
 * Where a card of another folder stands on this board: its stored position
 * here; else beside the visible card its first cross link reaches; else (100, 100).
 */
export function externalCardPosition(
  itemId: number,
  stored: Point | undefined,
  crossLinks: readonly CrossLinkEnds[],
  visiblePosition: (id: number) => Point | undefined,
): Point {
  if (stored) return stored;
  const link = crossLinks.find((l) => l.from_item_id === itemId || l.to_item_id === itemId);
  const far = link && visiblePosition(link.from_item_id === itemId ? link.to_item_id : link.from_item_id);
  if (far) {
    return {
      x: Math.min(far.x + CARD_DEFAULT_W + 60, CANVAS_W - CARD_DEFAULT_W),
      y: Math.min(far.y + 40, CANVAS_H - CARD_DEFAULT_H),
    };
  }
  return { x: 100, y: 100 };
}
