// The board's side of the live search: the live draft of the memo being
// typed, Shift+Enter searches, the panel's collapsed state, and the panel
// host beside the front memo editor.
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import type { ProjectItem } from '../data/dataApi';
import { loadSearchCollapsed, saveSearchCollapsed } from './boardStorage';
import { CANVAS_W, EDITOR_PANEL_GAP, SEARCH_PANEL_W } from './constants';
import type { Rect, Region } from './geometry';
import { LiveSearchHost, type LiveDraft } from './LiveSearchHost';

/**
 * Beside the editor frame (canvas position, screen size), kept on the canvas.
 * The open panel also stays in the visible region (canvas units): where there
 * is no room beside the editor it lies over the editor's right side, since
 * its results are read as they come. The collapsed handle stays beside,
 * over nothing of the editor.
 */
export function searchPanelRect(frame: Rect, zoom: number, collapsed: boolean, visible: Region): Rect {
  const w = collapsed ? 0 : SEARCH_PANEL_W;
  const right = (collapsed ? CANVAS_W : Math.min(visible.x + visible.width, CANVAS_W)) - (w + 8) / zoom;
  return { x: Math.min(frame.x + frame.w / zoom + EDITOR_PANEL_GAP / zoom, right), y: frame.y, w, h: frame.h };
}

export function useLiveSearch(onCardsSaved: () => void) {
  const draftRef = useRef<LiveDraft | null>(null);
  const listeners = useRef(new Set<() => void>());
  const [collapsed, setCollapsed] = useState(loadSearchCollapsed);
  const [analyze, setAnalyze] = useState({ seq: 0, pos: null as number | null });
  const latestSaved = useRef(onCardsSaved);
  latestSaved.current = onCardsSaved;

  const subscribeDraft = useCallback((listener: () => void) => {
    listeners.current.add(listener);
    return () => void listeners.current.delete(listener);
  }, []);

  const editorProps = useMemo(
    () => ({
      onLiveContent(id: number, content: string) {
        draftRef.current = { id, content };
        for (const listener of listeners.current) listener();
      },
      onManualSearch(_id: number, cursor: number) {
        setCollapsed(false);
        saveSearchCollapsed(false);
        setAnalyze((last) => ({ seq: last.seq + 1, pos: cursor }));
      },
    }),
    [],
  );

  const toggleCollapse = useCallback(() => {
    setCollapsed((was) => {
      saveSearchCollapsed(!was);
      return !was;
    });
  }, []);

  /** The panel for the front editor's card when it is a memo; one panel per card. */
  const renderHost = (item: ProjectItem | undefined, frame: Rect | undefined, zoom: number, visible: Region, zIndex: number): ReactNode => {
    if (!item || !frame || item.kind !== 'memo') return null;
    const rect = searchPanelRect(frame, zoom, collapsed, visible);
    return (
      <LiveSearchHost
        key={item.id}
        item={item}
        draftRef={draftRef}
        subscribeDraft={subscribeDraft}
        onCardsSaved={() => latestSaved.current()}
        style={{ left: rect.x, top: rect.y, width: rect.w, height: rect.h, transform: `scale(${1 / zoom})`, zIndex }}
        collapsed={collapsed}
        onToggleCollapse={toggleCollapse}
        analyzeSeq={analyze.seq}
        analyzeCursorPos={analyze.pos}
      />
    );
  };

  return { collapsed, editorProps, renderHost };
}
