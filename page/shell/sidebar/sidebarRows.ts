// Which parts of the folder tree the sidebar draws: the rows within sight
// (and a margin around it), nested as the tree is, with one empty gap of the
// right height in place of every run of rows out of sight. A thousand
// folders then cost the first frame the rows of one screen. Every row is of
// one height, as are the divider and the drop zone (FolderSidebar.css), so
// where each part lies is known without drawing the others.
// Pure: nothing here reads the DOM.
import { isSelfOrDescendant, type FolderNode, type FolderTree } from '../../board/folderTree';

/** A row's height (FolderSidebar.css, .task-project-row). */
export const ROW_H = 26;
/** The drop zone "맨 아래로 이동" with its margins (.task-project-end-zone). */
export const END_ZONE_H = 42;
/** The divider "완료 / 보관" (.task-project-divider). */
export const DIVIDER_H = 41;
/** The list's padding above its first row (.task-project-list). */
export const LIST_PAD_TOP = 6;
/** Drawn beyond each edge of the sight, so that a quick scroll meets drawn rows. */
export const OVERSCAN = 10 * ROW_H;
/** The sight moves in steps of this many pixels: scrolling within one step draws nothing new. */
const SIGHT_STEP = 5 * ROW_H;

/** The part of the list's content in sight, in pixels from its first row. */
export interface Sight {
  top: number;
  bottom: number;
}

/** A folder row: drawn when `drawn`, else an empty gap of its height; its children follow it when it has any. */
export interface RowPart<F> {
  kind: 'row';
  folder: F;
  depth: number;
  inactive: boolean;
  drawn: boolean;
  /** Its place among its siblings (from 1) and their number. */
  position: number;
  siblings: number;
  /** Its active children, when it has any: shown when `open`, with their parts (none while folded). */
  children: { open: boolean; parts: SidebarPart<F>[] } | null;
}

export type SidebarPart<F> =
  | RowPart<F>
  | { kind: 'gap'; height: number; key: string }
  | { kind: 'endZone' }
  | { kind: 'inactive'; parts: SidebarPart<F>[] };

export interface SidebarPlan<F> {
  parts: SidebarPart<F>[];
  /** The height of the whole list's content. */
  height: number;
}

/** The sight of a list scrolled to `scrollTop` and `viewHeight` high, with `overscan` around it, widened to whole steps. */
export function sightOf(scrollTop: number, viewHeight: number, overscan = OVERSCAN): Sight {
  const top = scrollTop - LIST_PAD_TOP;
  return {
    top: Math.floor((top - overscan) / SIGHT_STEP) * SIGHT_STEP,
    bottom: Math.ceil((top + viewHeight + overscan) / SIGHT_STEP) * SIGHT_STEP,
  };
}

/** The heights of the block of each folder: its row and, while it is unfolded, every row below it. */
export function blockHeights<F extends FolderNode>(tree: FolderTree<F>, collapsed: ReadonlySet<number>): Map<number, number> {
  const heights = new Map<number, number>();
  const measure = (folder: F): number => {
    let height = ROW_H;
    const children = tree.children.get(folder.id);
    if (children && !collapsed.has(folder.id)) for (const child of children) height += measure(child);
    heights.set(folder.id, height);
    return height;
  };
  for (const root of tree.roots) measure(root);
  for (const folder of tree.inactive) heights.set(folder.id, ROW_H);
  return heights;
}

/**
 * The parts to draw for the sight. `pinned` rows are drawn wherever they are
 * (a dragged row must stay to hear the end of its drag; a focused one keeps
 * the focus); `dragging` shows the drop zone after the roots.
 */
export function planSidebar<F extends FolderNode>(
  tree: FolderTree<F>,
  collapsed: ReadonlySet<number>,
  heights: ReadonlyMap<number, number>,
  sight: Sight,
  options: { pinned?: ReadonlySet<number>; dragging?: boolean } = {},
): SidebarPlan<F> {
  const pinnedPaths = new Set<number>();
  for (const id of options.pinned ?? []) {
    for (let at: number | undefined = id; at !== undefined; at = tree.parentOf.get(at)) pinnedPaths.add(at);
  }
  const meets = (top: number, height: number) => top + height > sight.top && top < sight.bottom;
  let y = 0;

  const list = (folders: readonly F[], depth: number, inactive: boolean): SidebarPart<F>[] => {
    const parts: SidebarPart<F>[] = [];
    let gap = 0;
    let gapKey = '';
    const closeGap = () => {
      if (gap > 0) parts.push({ kind: 'gap', height: gap, key: gapKey });
      gap = 0;
    };
    folders.forEach((folder, index) => {
      const height = heights.get(folder.id) ?? ROW_H;
      if (!meets(y, height) && !pinnedPaths.has(folder.id)) {
        if (gap === 0) gapKey = `before-${folder.id}`;
        gap += height;
        y += height;
        return;
      }
      closeGap();
      const drawn = meets(y, ROW_H) || (options.pinned?.has(folder.id) ?? false);
      y += ROW_H;
      const kids = inactive ? undefined : tree.children.get(folder.id);
      const open = kids !== undefined && !collapsed.has(folder.id);
      parts.push({
        kind: 'row',
        folder,
        depth,
        inactive,
        drawn,
        position: index + 1,
        siblings: folders.length,
        children: kids ? { open, parts: open ? list(kids, depth + 1, false) : [] } : null,
      });
    });
    closeGap();
    return parts;
  };

  const parts = list(tree.roots, 0, false);
  if (options.dragging) {
    parts.push(meets(y, END_ZONE_H) ? { kind: 'endZone' } : { kind: 'gap', height: END_ZONE_H, key: 'end-zone' });
    y += END_ZONE_H;
  }
  if (tree.inactive.length > 0) {
    y += DIVIDER_H;
    parts.push({ kind: 'inactive', parts: list(tree.inactive, 0, true) });
  }
  return { parts, height: y };
}

/** Where a folder's row lies in the list (folded folders hide their children; no drop zone), or null when it is not listed. */
export function rowTop<F extends FolderNode>(tree: FolderTree<F>, collapsed: ReadonlySet<number>, heights: ReadonlyMap<number, number>, id: number): number | null {
  let y = 0;
  const find = (folders: readonly F[]): number | null => {
    for (const folder of folders) {
      if (folder.id === id) return y;
      const height = heights.get(folder.id) ?? ROW_H;
      const children = tree.children.get(folder.id);
      if (children && !collapsed.has(folder.id) && isSelfOrDescendant(tree, folder.id, id)) {
        y += ROW_H;
        return find(children);
      }
      y += height;
    }
    return null;
  };
  const active = find(tree.roots);
  if (active !== null) return active;
  const index = tree.inactive.findIndex((folder) => folder.id === id);
  return index < 0 ? null : y + DIVIDER_H + index * ROW_H;
}

/** The scroll offset that brings a span into a view by the nearest edge, or null when it is in view already. */
export function nearestScroll(top: number, height: number, scrollTop: number, viewHeight: number): number | null {
  if (top < scrollTop) return top;
  if (top + height > scrollTop + viewHeight) return top + height - viewHeight;
  return null;
}
