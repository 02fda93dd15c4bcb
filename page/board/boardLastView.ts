// Per-device memory of the card each folder's board had open last
// ("task_board_last_view": folder id as text → {itemId, fullscreen}).

export const BOARD_LAST_VIEW_KEY = 'task_board_last_view';

/** Every stored entry; a missing, unparsable or non-object value gives {}. */
export function loadBoardLastViews(): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(globalThis.localStorage?.getItem(BOARD_LAST_VIEW_KEY) ?? '{}');
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function saveBoardLastViews(views: Record<string, unknown>): void {
  try {
    globalThis.localStorage?.setItem(BOARD_LAST_VIEW_KEY, JSON.stringify(views));
  } catch {
    // The memory is a convenience; a full or blocked storage only loses it.
  }
}

/** Forgets the entries of folders that no longer exist; writes only when something went. */
export function pruneBoardLastViews(folderIds: readonly number[]): void {
  const keep = new Set(folderIds.map(String));
  const views = loadBoardLastViews();
  const kept = Object.fromEntries(Object.entries(views).filter(([id]) => keep.has(id)));
  if (Object.keys(kept).length !== Object.keys(views).length) saveBoardLastViews(kept);
}
