// The full-screen list mode: which card is shown full-screen (or the list
// alone), entering and leaving, the layout measured from the scroll area
// while the mode is on, and what follows a row click, a new card and the
// deletion of the full-screen card.
//
// The scroll area is measured as the mode turns on, before anything of the
// mode is drawn (its layout is still clean then, so reading it costs nothing),
// as it will be once locked; then only when it changes size, from a resize
// observer, which runs after layout. Reading it after the switch would make
// the web engine lay out the whole board at once, a thousand cards.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { ProjectItem } from '../data/dataApi';
import { floatingCornerOverlap } from './floatingCorner';
import { cardAfterDeletion, listLayout, type ListLayout, type ListMeasure } from './listLayout';
import type { EditorFrame } from './useEditorFrames';

export interface ListModeContext {
  scrollRef: RefObject<HTMLDivElement | null>;
  topBarRef: RefObject<HTMLDivElement | null>;
  /** The board as of now. */
  now(): { editors: readonly EditorFrame[]; order: readonly number[]; itemById: ReadonlyMap<number, ProjectItem> };
  openEditor(id: number, given?: ProjectItem): void;
  closeThroughEditor(id: number): void;
  closeOtherEditors(keep: number): void;
  bringEditorToFront(id: number): void;
  /** The live-search panel is collapsed: a full-screen memo leaves room for its handle only. */
  searchCollapsed: boolean;
}

/** The scroll area as the locked mode sees it: no scroll bars, so the client size is all of it within its borders. */
function lockedMeasure(scroll: HTMLElement, bar: HTMLElement | null): ListMeasure {
  return measureArea(scroll, bar, scroll.offsetWidth - 2 * scroll.clientLeft, scroll.offsetHeight - 2 * scroll.clientTop);
}

/** The measure of the scroll area taken as `w` × `h`: its scroll offsets, the top bar and the floating corner. */
function measureArea(scroll: HTMLElement, bar: HTMLElement | null, w: number, h: number): ListMeasure {
  return {
    w,
    h,
    sx: scroll.scrollLeft,
    sy: scroll.scrollTop,
    topBarBottom: bar ? bar.offsetTop + bar.offsetHeight : null,
    corner: floatingCornerOverlap(scroll, w, h),
  };
}

const sameMeasure = (a: ListMeasure | null, b: ListMeasure) =>
  a !== null && a.w === b.w && a.h === b.h && a.sx === b.sx && a.sy === b.sy && a.topBarBottom === b.topBarBottom && a.corner === b.corner;

export function useListMode(context: ListModeContext) {
  const [fullscreenId, setFullscreenId] = useState<number | null>(null);
  const [listOnly, setListOnly] = useState(false);
  const [measure, setMeasure] = useState<ListMeasure | null>(null);
  const on = fullscreenId !== null || listOnly;
  const latest = useRef({ context, fullscreenId, on });
  latest.current = { context, fullscreenId, on };
  const isOn = useCallback(() => latest.current.on, []);

  /** Measures the scroll area for the mode about to turn on. */
  const measureAhead = useCallback(() => {
    const { on: already, context: board } = latest.current;
    const scroll = board.scrollRef.current;
    if (already || !scroll) return;
    const next = lockedMeasure(scroll, board.topBarRef.current);
    setMeasure((current) => (sameMeasure(current, next) ? current : next));
  }, []);

  useEffect(() => {
    if (!on) return;
    const { scrollRef, topBarRef } = latest.current.context;
    const scroll = scrollRef.current;
    if (!scroll) return;
    const observer = new ResizeObserver(() => {
      const next = measureArea(scroll, topBarRef.current, scroll.clientWidth, scroll.clientHeight);
      setMeasure((current) => (sameMeasure(current, next) ? current : next));
    });
    observer.observe(scroll);
    return () => observer.disconnect();
  }, [on]);

  const fullscreenKind = fullscreenId === null ? undefined : context.now().itemById.get(fullscreenId)?.kind;
  const panel = fullscreenKind !== 'memo' ? 'none' : context.searchCollapsed ? 'collapsed' : 'open';
  const layout: ListLayout | null = on && measure ? listLayout(measure, panel) : null;

  /** Shows `id` full-screen: the card shown so far closes (saving it) and `id` opens. */
  const show = useCallback((id: number, given?: ProjectItem) => {
    measureAhead();
    const { context: board, fullscreenId: current } = latest.current;
    if (current !== null && current !== id) board.closeThroughEditor(current);
    board.openEditor(id, given);
    setFullscreenId(id);
    setListOnly(false);
  }, [measureAhead]);

  const enter = useCallback(() => {
    measureAhead();
    const { editors, order } = latest.current.context.now();
    const front = editors.at(-1)?.id;
    if (front !== undefined && order.includes(front)) {
      const board = latest.current.context;
      board.closeOtherEditors(front);
      board.bringEditorToFront(front);
      setFullscreenId(front);
      setListOnly(false);
    } else {
      setFullscreenId(null);
      setListOnly(true);
    }
  }, [measureAhead]);

  const leave = useCallback(() => {
    setFullscreenId(null);
    setListOnly(false);
  }, []);

  /** Before the full-screen card is deleted: what to do once it is gone. */
  const afterDeletion = useCallback((id: number) => {
    if (latest.current.fullscreenId !== id) return () => undefined;
    const next = cardAfterDeletion(latest.current.context.now().order, id);
    return () => {
      if (next === null) {
        leave();
        return;
      }
      // The deleted card's editor is gone already: nothing to close first.
      latest.current.context.openEditor(next);
      setFullscreenId(next);
    };
  }, [leave]);

  return { on, isOn, fullscreenId, layout, show, enter, leave, afterDeletion };
}
