// What the board and the link pickers compute from a folder's links: the
// cross-folder badge of each card, the cards a picker may offer, where a
// memo linked to a to-do is placed, and the memos a to-do reaches.
import type { CrossLink, ExternalItem, ProjectItem, ProjectItemDep } from '../data/dataApi';
import { buildFolderTree, type FolderNode } from './folderTree';
import { CANVAS_H, CANVAS_W, CARD_DEFAULT_H, CARD_DEFAULT_W } from './constants';
import { clamp, type Point } from './geometry';

export interface CrossBadge {
  projectId: number;
  projectName: string;
  extItemId: number;
  /** How many further cards of other folders the card reaches. */
  more: number;
}

/** Each board card that reaches a card of another folder: the first such card, and how many more. */
export function crossBadges(crossLinks: readonly CrossLink[], external: ReadonlyMap<number, ExternalItem>): Map<number, CrossBadge> {
  const badges = new Map<number, CrossBadge>();
  for (const link of crossLinks) {
    for (const [own, far] of [
      [link.from_item_id, link.to_item_id],
      [link.to_item_id, link.from_item_id],
    ] as const) {
      const ext = external.get(far);
      if (!ext || external.has(own)) continue;
      const badge = badges.get(own);
      if (badge) badge.more += 1;
      else badges.set(own, { projectId: ext.project_id, projectName: ext.project_name, extItemId: ext.id, more: 0 });
    }
  }
  return badges;
}

/** True when the two cards are joined by one of the links, in either direction. */
export function joined(links: readonly { from_item_id: number; to_item_id: number }[], a: number, b: number): boolean {
  return links.some((l) => (l.from_item_id === a && l.to_item_id === b) || (l.from_item_id === b && l.to_item_id === a));
}

/** The folders a picker lists: active ones but the excluded, as a tree, each with its depth. */
export function pickerFolders<F extends FolderNode>(folders: readonly F[], excludeId: number | null): { folder: F; depth: number }[] {
  const tree = buildFolderTree(folders.filter((folder) => folder.status === 'active' && folder.id !== excludeId));
  const rows: { folder: F; depth: number }[] = [];
  const visit = (folder: F, depth: number) => {
    rows.push({ folder, depth });
    for (const child of tree.children.get(folder.id) ?? []) visit(child, depth + 1);
  };
  for (const root of tree.roots) visit(root, 0);
  return rows;
}

/** Cards of another folder the cross-link picker offers for a source card. */
export function crossLinkCandidates(items: readonly ProjectItem[], fromItemId: number, crossLinks: readonly CrossLink[]): ProjectItem[] {
  return items.filter((item) => !item.hidden && !joined(crossLinks, fromItemId, item.id));
}

/** Memos the memo-link picker offers for a to-do. */
export function memoLinkCandidates(
  items: readonly ProjectItem[],
  todoId: number,
  deps: readonly ProjectItemDep[],
  crossLinks: readonly CrossLink[],
): ProjectItem[] {
  return items.filter(
    (item) => item.kind === 'memo' && !item.hidden && item.id !== todoId && !joined(deps, todoId, item.id) && !joined(crossLinks, todoId, item.id),
  );
}

const LINKED_GAP = 20;

/**
 * Where a memo newly linked to a to-do goes: left of the to-do, below the
 * memos already linked to it; none when the to-do has no stored position.
 */
export function linkedMemoPosition(
  todo: ProjectItem,
  memo: ProjectItem,
  folderItems: ReadonlyMap<number, ProjectItem>,
  deps: readonly ProjectItemDep[],
  crossLinks: readonly CrossLink[],
  external: ReadonlyMap<number, ExternalItem>,
): Point | null {
  if (todo.pos_x === null || todo.pos_y === null) return null;
  const otherEnd = (l: { from_item_id: number; to_item_id: number }) =>
    l.from_item_id === todo.id ? l.to_item_id : l.to_item_id === todo.id ? l.from_item_id : null;
  let offset = 0;
  for (const dep of deps) {
    const other = otherEnd(dep);
    const item = other === null ? undefined : folderItems.get(other);
    if (item?.kind === 'memo') offset += (item.card_h || CARD_DEFAULT_H) + LINKED_GAP;
  }
  for (const link of crossLinks) {
    const other = otherEnd(link);
    if (other !== null && external.get(other)?.kind === 'memo') offset += CARD_DEFAULT_H + LINKED_GAP;
  }
  const width = memo.project_id === todo.project_id ? memo.card_w || CARD_DEFAULT_W : CARD_DEFAULT_W;
  return { x: Math.max(0, todo.pos_x - width - 60), y: Math.min(todo.pos_y + offset, CANVAS_H - CARD_DEFAULT_H) };
}

/** The memos joined to a to-do: by a dependency on this board first, then by a cross link; each once. */
export function linkedMemos(
  todoId: number,
  folderItems: ReadonlyMap<number, ProjectItem>,
  deps: readonly ProjectItemDep[],
  crossLinks: readonly CrossLink[],
  external: ReadonlyMap<number, ExternalItem>,
): { title: string; content: string }[] {
  const seen = new Set<number>();
  const memos: { title: string; content: string }[] = [];
  const add = (id: number, record: { kind: string; title: string; content: string | null } | undefined) => {
    if (record?.kind !== 'memo' || seen.has(id)) return;
    seen.add(id);
    memos.push({ title: record.title, content: record.content ?? '' });
  };
  for (const dep of deps) {
    if (dep.from_item_id === todoId) add(dep.to_item_id, folderItems.get(dep.to_item_id));
    else if (dep.to_item_id === todoId) add(dep.from_item_id, folderItems.get(dep.from_item_id));
  }
  for (const link of crossLinks) {
    if (link.from_item_id === todoId) add(link.to_item_id, external.get(link.to_item_id));
    else if (link.to_item_id === todoId) add(link.from_item_id, external.get(link.from_item_id));
  }
  return memos;
}

/** Where the link menu's "메모" and "할 일" put their new card. */
export function linkMenuCardPoint(menu: Point): Point {
  return { x: clamp(menu.x, 0, CANVAS_W - CARD_DEFAULT_W), y: clamp(menu.y - 45, 0, CANVAS_H - CARD_DEFAULT_H) };
}

export const LINK_MENU_W = 170;
export const LINK_MENU_H = 110;

/** The link menu's place: the pointer, kept on the canvas. */
export function linkMenuPoint(pointer: Point): Point {
  return { x: clamp(pointer.x, 0, CANVAS_W - LINK_MENU_W), y: clamp(pointer.y, 0, CANVAS_H - LINK_MENU_H) };
}
