// The folder tree as the views draw it, derived from the flat folder list
// (ordered by `sort_order`, then id). Only active folders nest; a folder whose
// parent is missing or not active is a root. Done and archived folders stand
// apart, flat, in list order.

/** The fields of a folder record that the tree reads. */
export interface FolderNode {
  id: number;
  status: string;
  parent_id: number | null;
}

export interface FolderTree<F extends FolderNode> {
  roots: F[];
  /** Active children of each active folder that has any, in list order. */
  children: ReadonlyMap<number, F[]>;
  /** Folders that are not active, in list order. */
  inactive: F[];
  /** The tree parent of each nested folder. */
  parentOf: ReadonlyMap<number, number>;
}

export function buildFolderTree<F extends FolderNode>(folders: readonly F[]): FolderTree<F> {
  const activeIds = new Set(folders.filter((folder) => folder.status === 'active').map((folder) => folder.id));
  const roots: F[] = [];
  const inactive: F[] = [];
  const children = new Map<number, F[]>();
  const parentOf = new Map<number, number>();
  for (const folder of folders) {
    if (!activeIds.has(folder.id)) {
      inactive.push(folder);
    } else if (folder.parent_id !== null && activeIds.has(folder.parent_id)) {
      const siblings = children.get(folder.parent_id) ?? [];
      siblings.push(folder);
      children.set(folder.parent_id, siblings);
      parentOf.set(folder.id, folder.parent_id);
    } else {
      roots.push(folder);
    }
  }
  return { roots, children, inactive, parentOf };
}

/**
 * The folders in drawing order: roots depth-first, entering a folder's
 * children only when it is not in `collapsed`, then the inactive folders.
 */
export function treeOrder<F extends FolderNode>(tree: FolderTree<F>, collapsed: ReadonlySet<number> = new Set()): F[] {
  const order: F[] = [];
  const visit = (folder: F) => {
    order.push(folder);
    if (collapsed.has(folder.id)) return;
    for (const child of tree.children.get(folder.id) ?? []) visit(child);
  };
  for (const root of tree.roots) visit(root);
  return order.concat(tree.inactive);
}

/** True when `id` is `ancestorId` itself or lies anywhere below it in the tree. */
export function isSelfOrDescendant(tree: FolderTree<FolderNode>, ancestorId: number, id: number): boolean {
  for (let current: number | undefined = id; current !== undefined; current = tree.parentOf.get(current)) {
    if (current === ancestorId) return true;
  }
  return false;
}
