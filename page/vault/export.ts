// Write-through export of database changes into the vault.
//
// `writeThrough` is final. The exporters keep the signatures the data API
// calls; their bodies come with the vault layer. Until then each one fails,
// so `writeThrough` logs that the change did not reach the vault.

/** What a folder deletion removes from the vault, collected before the rows go. */
export interface FolderSubtree {
  dir: string;
  projectUids: string[];
  itemUids: string[];
}

function notBuilt(name: string): Promise<never> {
  return Promise.reject(new Error(`${name}: the vault export is not built yet`));
}

/** Runs one export; a failure is logged and never reaches the caller, whose database change stands. */
export async function writeThrough(operation: () => Promise<unknown>): Promise<void> {
  try {
    await operation();
  } catch (error) {
    console.error('[vault] write-through failed:', error);
  }
}

export function exportItem(_itemId: number): Promise<void> {
  return notBuilt('exportItem');
}

export function exportFolder(_folderId: number): Promise<void> {
  return notBuilt('exportFolder');
}

export function exportSearchCards(_itemId: number): Promise<void> {
  return notBuilt('exportSearchCards');
}

/** Must run before the folder's rows are deleted, since the deletion cascades. */
export function collectFolderSubtree(_folderId: number): Promise<FolderSubtree | null> {
  return notBuilt('collectFolderSubtree');
}

export function deleteFolderFiles(_subtree: FolderSubtree): Promise<void> {
  return notBuilt('deleteFolderFiles');
}

export function deleteItemFiles(_itemUid: string): Promise<void> {
  return notBuilt('deleteItemFiles');
}

/** Exports the item 300 ms after the last call for it; returns at once. Nothing is queued until the vault layer exists. */
export function queueItemExport(_itemId: number): void {}
