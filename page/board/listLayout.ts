// The full-screen list mode's layout, measured from the board's scroll area:
// the file list on the left, the one open card's editor filling the rest of
// the visible board, and for a memo room for the live-search panel at its
// right, all above the frame's floating button. Plain numbers in screen
// pixels; nothing here reads the DOM.
import { EDITOR_PANEL_GAP, FILE_LIST_W, FULLSCREEN_MARGIN, SEARCH_HANDLE_REACH, SEARCH_PANEL_W, TOPBAR_GAP } from './constants';

export interface ListMeasure {
  /** The scroll area's client size and scroll offsets. */
  w: number;
  h: number;
  sx: number;
  sy: number;
  /** The bottom edge of the board's top bar (its offset from the top plus its height); null without it. */
  topBarBottom: number | null;
  /** How far up from the bottom the frame's floating button reaches (`floatingCornerOverlap`); 0 when it does not. */
  corner: number;
}

export interface ListLayout {
  top: number;
  listLeft: number;
  editorLeft: number;
  editorW: number;
  height: number;
  panelLeft: number;
  /** Width of the pane shown while no card is open. */
  emptyW: number;
}

/** `panel` is what the full-screen card leaves room for: a to-do nothing, a memo the live-search panel (collapsed or not). */
export function listLayout(measure: ListMeasure, panel: 'none' | 'collapsed' | 'open'): ListLayout {
  const top = (measure.topBarBottom ?? 50) + TOPBAR_GAP;
  const listLeft = FULLSCREEN_MARGIN;
  const editorLeft = FULLSCREEN_MARGIN + FILE_LIST_W + TOPBAR_GAP;
  // The collapsed panel's handle stands in the window too: the board cannot scroll in this mode.
  const panelSpace = panel === 'none' ? 0 : EDITOR_PANEL_GAP + (panel === 'open' ? SEARCH_PANEL_W : SEARCH_HANDLE_REACH);
  const editorW = Math.max(360, measure.w - editorLeft - panelSpace - FULLSCREEN_MARGIN);
  return {
    top,
    listLeft,
    editorLeft,
    editorW,
    // The list, the editor and its panel end above the floating button, which lies over their right end.
    height: Math.max(200, measure.h - top - Math.max(FULLSCREEN_MARGIN, measure.corner)),
    panelLeft: editorLeft + editorW + EDITOR_PANEL_GAP,
    emptyW: Math.max(200, measure.w - editorLeft - FULLSCREEN_MARGIN),
  };
}

/** The card to show once `id` is deleted: the one after it in the list, else the one before; null when none. */
export function cardAfterDeletion(order: readonly number[], id: number): number | null {
  const at = order.indexOf(id);
  if (at === -1) return null;
  return order[at + 1] ?? order[at - 1] ?? null;
}
