// Moving through the folder tree with the arrow keys, as a decision over the
// visible order; the sidebar performs the answer.
import { treeOrder, type FolderNode, type FolderTree } from '../../board/folderTree';

export type ArrowAction = { go: number } | { expand: number } | { collapse: number };

export interface ArrowDecision {
  action: ArrowAction | null;
  /** Whether the browser's scrolling is to be suppressed. */
  suppress: boolean;
}

const NOTHING: ArrowDecision = { action: null, suppress: false };

/**
 * The answer to an arrow key. `current` is the selected folder, or null
 * while home is shown.
 */
export function arrowDecision(
  key: string,
  tree: FolderTree<FolderNode>,
  collapsed: ReadonlySet<number>,
  current: number | null,
): ArrowDecision {
  const order = treeOrder(tree, collapsed);
  if (order.length === 0) return NOTHING;
  const index = current === null ? -1 : order.findIndex((folder) => folder.id === current);
  const at = index >= 0 ? order[index]! : null;
  const acting = (action: ArrowAction): ArrowDecision => ({ action, suppress: true });

  switch (key) {
    case 'ArrowDown': {
      const next = at ? order[index + 1] : order[0];
      return { action: next ? { go: next.id } : null, suppress: true };
    }
    case 'ArrowUp': {
      const previous = at ? order[index - 1] : order.at(-1);
      return { action: previous ? { go: previous.id } : null, suppress: true };
    }
    case 'ArrowRight': {
      const children = at ? tree.children.get(at.id) : undefined;
      if (!at || !children) return NOTHING;
      return acting(collapsed.has(at.id) ? { expand: at.id } : { go: children[0]!.id });
    }
    case 'ArrowLeft': {
      if (!at) return NOTHING;
      if (tree.children.has(at.id) && !collapsed.has(at.id)) return acting({ collapse: at.id });
      const parent = tree.parentOf.get(at.id);
      return parent !== undefined && order.some((folder) => folder.id === parent) ? acting({ go: parent }) : NOTHING;
    }
    default:
      return NOTHING;
  }
}
