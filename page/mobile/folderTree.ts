// The folder list of the mobile layout: the active folders as an indented tree.
import type { Project } from '../data/dataApi';

export interface FolderRow {
  project: Project;
  depth: number;
}

/**
 * Depth first from the folders without a parent, children in list order; then
 * every active folder the walk did not reach (one above it is not active), at
 * depth 0 in list order.
 */
export function flattenFolderTree(folders: readonly Project[]): FolderRow[] {
  const active = folders.filter((folder) => folder.status === 'active');
  const children = new Map<number | null, Project[]>();
  for (const folder of active) {
    const siblings = children.get(folder.parent_id) ?? [];
    siblings.push(folder);
    children.set(folder.parent_id, siblings);
  }
  const rows: FolderRow[] = [];
  const reached = new Set<number>();
  const walk = (parentId: number | null, depth: number) => {
    for (const folder of children.get(parentId) ?? []) {
      // A parent chain that loops back is cut where it meets a folder already listed.
      if (reached.has(folder.id)) continue;
      reached.add(folder.id);
      rows.push({ project: folder, depth });
      walk(folder.id, depth + 1);
    }
  };
  walk(null, 0);
  for (const folder of active) {
    if (!reached.has(folder.id)) {
      reached.add(folder.id);
      rows.push({ project: folder, depth: 0 });
    }
  }
  return rows;
}

/** "할일 n · 메모 m" for a folder's own items, each part only when above 0. */
export function folderCountLine(folder: Pick<Project, 'item_count' | 'todo_count'>): string {
  if (folder.item_count <= 0) return '';
  const memos = folder.item_count - folder.todo_count;
  return [folder.todo_count > 0 ? `할일 ${folder.todo_count}` : '', memos > 0 ? `메모 ${memos}` : '']
    .filter(Boolean)
    .join(' · ');
}
