// The full-screen list mode: which card is shown full-screen (or the list
// alone), entering and leaving, the layout measured from the scroll area
// while the mode is on, and what follows a row click, a new card and the
// deletion of the full-screen card.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { ProjectItem } from '../data/dataApi';
import { loadSearchCollapsed } from './boardStorage';
import { cardAfterDeletion, listLayout, type ListLayout } from './listLayout';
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
}

export function useListMode(context: ListModeContext) {
  const [fullscreenId, setFullscreenId] = useState<number | null>(null);
  const [listOnly, setListOnly] = useState(false);
  const [layout, setLayout] = useState<ListLayout | null>(null);
  const on = fullscreenId !== null || listOnly;
  const latest = useRef({ context, fullscreenId, on });
  latest.current = { context, fullscreenId, on };
  const isOn = useCallback(() => latest.current.on, []);

  const fullscreenKind = fullscreenId === null ? undefined : context.now().itemById.get(fullscreenId)?.kind;
  useLayoutEffect(() => {
    if (!on) return;
    const { scrollRef, topBarRef } = latest.current.context;
    const scroll = scrollRef.current;
    if (!scroll) return;
    const measure = () => {
      const bar = topBarRef.current;
      const panel = fullscreenKind !== 'memo' ? 'none' : loadSearchCollapsed() ? 'collapsed' : 'open';
      setLayout(
        listLayout(
          {
            w: scroll.clientWidth,
            h: scroll.clientHeight,
            sx: scroll.scrollLeft,
            sy: scroll.scrollTop,
            topBarBottom: bar ? bar.offsetTop + bar.offsetHeight : null,
          },
          panel,
        ),
      );
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(scroll);
    return () => observer.disconnect();
  }, [on, fullscreenKind]);

  /** Shows `id` full-screen: the card shown so far closes (saving it) and `id` opens. */
  const show = useCallback((id: number, given?: ProjectItem) => {
    const { context: board, fullscreenId: current } = latest.current;
    if (current !== null && current !== id) board.closeThroughEditor(current);
    board.openEditor(id, given);
    setFullscreenId(id);
    setListOnly(false);
  }, []);

  const enter = useCallback(() => {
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
  }, []);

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

  return { on, isOn, fullscreenId, layout: on ? layout : null, show, enter, leave, afterDeletion };
}
