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

/** The card a folder's board had open last, with whether it was full-screen. */
export interface BoardLastView {
  itemId: number;
  fullscreen: boolean;
}

/** The folder's entry; one whose `itemId` is not a number counts as none. */
export function getBoardLastView(folderId: number): BoardLastView | null {
  const entry = loadBoardLastViews()[String(folderId)];
  if (typeof entry !== 'object' || entry === null) return null;
  const { itemId, fullscreen } = entry as Record<string, unknown>;
  return typeof itemId === 'number' ? { itemId, fullscreen: Boolean(fullscreen) } : null;
}

/** Stores the folder's entry, or forgets it for null. */
export function setBoardLastView(folderId: number, view: BoardLastView | null): void {
  const views = loadBoardLastViews();
  if (view) {
    views[String(folderId)] = { itemId: view.itemId, fullscreen: view.fullscreen };
  } else if (String(folderId) in views) {
    delete views[String(folderId)];
  } else {
    return;
  }
  saveBoardLastViews(views);
}
