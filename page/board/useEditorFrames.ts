// The card editors open on the board: their frames (canvas position, screen
// size, moved or not) in front-to-back order, which of them were created in
// this board, and the close functions they register, through which closing
// every editor saves each one.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ProjectItem } from '../data/dataApi';
import type { BoardProps } from './boardProps';
import { cardSize, clampEditorRect, clampToCanvas, editorOpenSize, newCardPoint, storedEditorSize, type Point, type Rect, type Region } from './geometry';

/** An open editor: canvas position, screen size, and whether the user moved it. */
export interface EditorFrame extends Rect {
  id: number;
  moved: boolean;
}

export interface EditorFramesContext {
  /** The board as of now. */
  now(): { props: BoardProps; rects: ReadonlyMap<number, Rect> };
  zoomNow(): number;
  currentRegion(): Region;
  /** Screen pixels at the bottom of the visible region that something of the frame floats over. */
  clearBottom(): number;
  /** An editor is opening (the hidden-card panel lets its selection go). */
  onOpen(): void;
  /** An editor closed without discarding; a moved frame leaves its card at `movedTo`. */
  onClosed(id: number, movedTo: Point | null): void;
}

const NO_IDS: ReadonlySet<number> = new Set();

/** The editors with the one of the card last, in front. */
function editorToFront(list: EditorFrame[], id: number): EditorFrame[] {
  const frame = list.find((f) => f.id === id);
  return !frame || list.at(-1) === frame ? list : [...list.filter((f) => f !== frame), frame];
}

export function useEditorFrames(itemById: ReadonlyMap<number, ProjectItem>, context: EditorFramesContext) {
  const [editors, setEditors] = useState<EditorFrame[]>([]);
  const [fresh, setFresh] = useState(NO_IDS);
  const closeFns = useRef(new Map<number, () => void>());
  const latest = useRef({ context, editors, itemById });
  latest.current = { context, editors, itemById };

  const openEditor = useCallback((id: number, given?: ProjectItem) => {
    const { context: board } = latest.current;
    board.onOpen();
    setEditors((list) => {
      if (list.some((frame) => frame.id === id)) return editorToFront(list, id);
      const { itemById: byId } = latest.current;
      const { rects: now } = board.now();
      const z = board.zoomNow();
      const item = given ?? byId.get(id);
      if (!item) return list;
      const size = editorOpenSize(item);
      const at =
        now.get(id) ?? (item.pos_x !== null && item.pos_y !== null ? { x: item.pos_x, y: item.pos_y } : newCardPoint(board.currentRegion()));
      return [...list, { id, ...clampEditorRect(at, size, z, board.currentRegion(), board.clearBottom()), ...size, moved: false }];
    });
  }, []);

  const unmarkFresh = useCallback((id: number) => setFresh((ids) => (ids.has(id) ? new Set([...ids].filter((other) => other !== id)) : ids)), []);
  const closeEditor = useCallback((id: number, discard?: boolean) => {
    const { editors: frames, itemById: byId, context: board } = latest.current;
    const { props: current, rects: now } = board.now();
    const frame = frames.find((f) => f.id === id);
    unmarkFresh(id);
    setEditors((list) => list.filter((f) => f.id !== id));
    if (discard) {
      current.onDiscardItem(id);
      return;
    }
    const item = byId.get(id);
    let movedTo: Point | null = null;
    if (frame?.moved && item) {
      const at = clampToCanvas(frame, now.get(id) ?? cardSize(item));
      movedTo = { x: Math.round(at.x), y: Math.round(at.y) };
    }
    board.onClosed(id, movedTo);
  }, []);

  const markFresh = useCallback((id: number) => setFresh((ids) => new Set(ids).add(id)), []);
  const bringEditorToFront = useCallback((id: number) => setEditors((list) => editorToFront(list, id)), []);
  const closeAllEditors = useCallback(() => {
    for (const close of [...closeFns.current.values()]) close();
  }, []);
  /** Closes one editor through its own close function (which saves it). */
  const closeThroughEditor = useCallback((id: number) => closeFns.current.get(id)?.(), []);
  const closeOtherEditors = useCallback((keep: number) => {
    for (const [id, close] of [...closeFns.current]) if (id !== keep) close();
  }, []);
  const registerClose = useCallback((id: number, close: () => void) => closeFns.current.set(id, close), []);
  const unregisterClose = useCallback((id: number) => closeFns.current.delete(id), []);
  const moveFrame = useCallback((id: number, x: number, y: number) => {
    setEditors((list) => list.map((f) => (f.id === id ? { ...f, x, y, moved: true } : f)));
  }, []);
  const resizeFrame = useCallback((id: number, w: number, h: number) => {
    setEditors((list) => list.map((f) => (f.id === id ? { ...f, w, h } : f)));
  }, []);
  const resizeEnd = useCallback((id: number) => {
    const frame = latest.current.editors.find((f) => f.id === id);
    if (frame) latest.current.context.now().props.onResizeItem(id, storedEditorSize(frame));
  }, []);
  const deleteFromEditor = useCallback(async (item: ProjectItem, anchor: Point) => {
    const deleted = await latest.current.context.now().props.onDeleteItem(item, anchor);
    if (deleted) setEditors((list) => list.filter((f) => f.id !== item.id));
    return deleted;
  }, []);
  /** Keeps every frame inside the region a zoom step leads to. */
  const clampAll = useCallback((zoom: number, region: Region) => {
    const clear = latest.current.context.clearBottom();
    setEditors((list) => list.map((frame) => ({ ...frame, ...clampEditorRect(frame, frame, zoom, region, clear) })));
  }, []);

  // Editors of cards that are gone (deleted elsewhere, moved away) close without saving a position.
  useEffect(() => {
    if (editors.some((frame) => !itemById.has(frame.id))) setEditors((list) => list.filter((frame) => itemById.has(frame.id)));
  }, [editors, itemById]);

  return {
    editors,
    fresh,
    markFresh,
    openEditor,
    closeEditor,
    bringEditorToFront,
    closeAllEditors,
    closeThroughEditor,
    closeOtherEditors,
    registerClose,
    unregisterClose,
    moveFrame,
    resizeFrame,
    resizeEnd,
    deleteFromEditor,
    clampAll,
  };
}
