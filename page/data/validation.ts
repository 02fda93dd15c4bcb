// Checks that run before a change is written; their English messages reach the user unchanged.
import { getProjectRow } from './queries';

/**
 * Fails when the parent chain is broken, or when `folderId` (an existing
 * folder being moved) lies on it. Without `folderId` only the chain is checked.
 */
export async function assertNotOwnDescendant(parentId: number, folderId?: number | null): Promise<void> {
  let current: number | null = parentId;
  while (current !== null) {
    if (current === folderId) throw new Error('Folder cannot be nested under its own descendant');
    const folder = await getProjectRow(current);
    if (!folder) throw new Error(`Parent folder ${current} not found`);
    current = (folder.parent_id as number | null) ?? null;
  }
}

/** Dates are compared as stored text: YYYY-MM-DD sorts correctly. */
export function assertDateOrder(start: unknown, due: unknown): void {
  if (start && due && String(start) > String(due)) {
    throw new Error('start_date must not be after due_date');
  }
}
