// Walks over dependency edges: cycle checks and connected groups.
import type { ProjectItemDep } from './records';

/** True when a new edge from → to would close a cycle among `deps`. */
export function wouldCreateCycle(deps: readonly ProjectItemDep[], from: number, to: number): boolean {
  const successors = new Map<number, number[]>();
  for (const dep of deps) {
    const list = successors.get(dep.from_item_id);
    if (list) list.push(dep.to_item_id);
    else successors.set(dep.from_item_id, [dep.to_item_id]);
  }
  const visited = new Set<number>();
  const stack = [to];
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (id === from) return true;
    if (visited.has(id)) continue;
    visited.add(id);
    stack.push(...(successors.get(id) ?? []));
  }
  return false;
}

/**
 * The whole dependency-connected group of the given items, edges followed in
 * both directions, sorted ascending. `loadTouching` answers the edges that
 * touch a list of ids.
 */
export async function collectConnectedItems(
  ids: readonly number[],
  loadTouching: (ids: number[]) => Promise<ProjectItemDep[]>,
): Promise<number[]> {
  const found = new Set(ids);
  let frontier = [...found];
  while (frontier.length > 0) {
    const next: number[] = [];
    for (const dep of await loadTouching(frontier)) {
      for (const end of [dep.from_item_id, dep.to_item_id]) {
        if (!found.has(end)) {
          found.add(end);
          next.push(end);
        }
      }
    }
    frontier = next;
  }
  return [...found].sort((a, b) => a - b);
}
