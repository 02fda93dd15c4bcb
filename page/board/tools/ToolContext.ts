// What the board's tools may read and do. A tool is a small state node: it
// holds what its gesture started with and reacts to pointer moves, the
// release and a cancel; the board implements this context over its state.
import type { Point, Rect, Size } from '../geometry';

export interface PointerInfo {
  clientX: number;
  clientY: number;
  /** The element under the pointer (not the captured one). */
  under(): Element | null;
}

/** What a tool reads of a pointer event. */
export const pointerInfo = (event: { clientX: number; clientY: number }): PointerInfo => ({
  clientX: event.clientX,
  clientY: event.clientY,
  under: () => document.elementFromPoint(event.clientX, event.clientY),
});

export interface ToolState {
  /** The participle naming what the user is doing. */
  readonly name: 'Idle' | 'PointingCard' | 'DraggingCards' | 'Marquee' | 'Panning' | 'Resizing' | 'ConnectingPort' | 'DraggingExternal';
  onPointerMove?(pointer: PointerInfo): void;
  onPointerUp?(pointer: PointerInfo): void;
  onCancel?(): void;
}

export interface DragGhostCard {
  id: number;
  /** Offset from the grabbed card, and size, in screen pixels. */
  dx: number;
  dy: number;
  w: number;
  h: number;
}

export interface DragGhost {
  clientX: number;
  clientY: number;
  /** The grab point inside the grabbed card, in screen pixels. */
  grabX: number;
  grabY: number;
  cards: DragGhostCard[];
}

export interface ConnectionPreview {
  fromId: number;
  /** The pointer in canvas units. */
  point: Point;
  snapId: number | null;
}

export interface ToolContext {
  zoom(): number;
  toCanvas(clientX: number, clientY: number): Point;
  /** The scroll area's rectangle on screen. */
  scrollAreaRect(): DOMRect | null;
  scrollOffsets(): Point;
  scrollTo(left: number, top: number): void;

  /** The current rectangle of a visible card (local overrides applied). */
  cardRect(id: number): Rect | undefined;
  visibleCards(): readonly { id: number; rect: Rect }[];
  hasOpenEditor(id: number): boolean;
  /** The cards the card already leads to by a dependency. */
  dependencyTargets(id: number): ReadonlySet<number>;

  selection(): ReadonlySet<number>;
  setSelection(ids: ReadonlySet<number>): void;

  setLocalPositions(positions: ReadonlyMap<number, Point>): void;
  setLocalSize(id: number, size: Size): void;
  /** Cards being dragged; `outside` while the pointer is off the board. */
  setDragging(ids: ReadonlySet<number> | null, outside: boolean): void;
  setGhost(ghost: DragGhost | null): void;
  setHoverFolder(folderId: number | null): void;
  setMarquee(rect: Rect | null): void;
  setConnection(preview: ConnectionPreview | null): void;

  openEditor(id: number): void;
  backgroundClick(): void;
  saveMove(id: number, point: Point): void;
  saveBulkMove(positions: ReadonlyMap<number, Point>): void;
  moveToFolder(ids: readonly number[], folderId: number): void;
  saveCardSize(id: number, size: Size): void;
  addDependency(fromId: number, toId: number): void;
  /** True when a cross link leads from the card to the card of another folder. */
  crossLinkExists(fromId: number, toId: number): boolean;
  addCrossLink(fromId: number, toId: number): void;
  openLinkMenu(fromId: number, point: Point): void;
  /** A card of another folder was dragged on this board. */
  setExternalPosition(id: number, point: Point | null): void;
  saveExternalMove(id: number, point: Point): void;
  openExternal(id: number): void;

  setTool(tool: ToolState): void;
  /** Back to Idle. */
  finish(): void;
}

export const IDLE: ToolState = { name: 'Idle' };

/** True once the pointer has left the drag threshold's circle around the start. */
export function beyondThreshold(start: { clientX: number; clientY: number }, now: { clientX: number; clientY: number }): boolean {
  return Math.hypot(now.clientX - start.clientX, now.clientY - start.clientY) > 3;
}
