// Reordering the root folders by dragging: where the dragged folder lands and
// the writes that follow.

export interface OrderedFolder {
  id: number;
  parent_id: number | null;
  sort_order: number;
}

/** One folder's new place: its `sort_order`, and `parent_id` null when it leaves a parent. */
export interface ReorderWrite {
  id: number;
  patch: { sort_order: number; parent_id?: null };
}

/**
 * Moves `dragged` to `index` (the drop target's index among the roots; past
 * the end for the end zone), so that it takes the target's place, and numbers
 * the roots from 0. A nested folder dragged here becomes a root.
 */
export function planReorder(roots: readonly OrderedFolder[], dragged: OrderedFolder, index: number): ReorderWrite[] {
  const others = roots.filter((folder) => folder.id !== dragged.id);
  const order = [...others];
  order.splice(Math.min(index, others.length), 0, dragged);
  return order.map((folder, position) => ({
    id: folder.id,
    patch: folder.id === dragged.id && dragged.parent_id !== null ? { sort_order: position, parent_id: null } : { sort_order: position },
  }));
}

/** The folder list with the writes applied, ordered again by `sort_order`, then id. */
export function applyReorder<F extends OrderedFolder>(folders: readonly F[], writes: readonly ReorderWrite[]): F[] {
  const patches = new Map(writes.map((write) => [write.id, write.patch]));
  return folders
    .map((folder) => (patches.has(folder.id) ? { ...folder, ...patches.get(folder.id) } : folder))
    .sort((a, b) => a.sort_order - b.sort_order || a.id - b.id);
}
