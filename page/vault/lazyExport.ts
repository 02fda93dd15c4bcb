// The vault writes as the data layer calls them. The export (with its YAML
// writer) and the folder summaries are not needed for the first screen, so
// they load as a script of their own on the first write. Calls made meanwhile
// wait for that one load and reach the export in the order they were made.
import { loggedByLoader, lazyModule } from '../platform/lazyModule';
import type { FolderSubtree } from './export';

const load = lazyModule('vault export', async () => {
  const [exporter, summaries] = await Promise.all([import('./export'), import('./folderSummary')]);
  return { exporter, summaries };
});

export const exportItem = async (itemId: number): Promise<void> => (await load()).exporter.exportItem(itemId);
export const deleteItemFiles = async (itemUid: string): Promise<void> => (await load()).exporter.deleteItemFiles(itemUid);
export const exportFolder = async (folderId: number): Promise<void> => (await load()).exporter.exportFolder(folderId);
export const collectFolderSubtree = async (folderId: number): Promise<FolderSubtree | null> =>
  (await load()).exporter.collectFolderSubtree(folderId);
export const deleteFolderFiles = async (subtree: FolderSubtree): Promise<void> => (await load()).exporter.deleteFolderFiles(subtree);
export const exportSearchCards = async (itemId: number): Promise<void> => (await load()).exporter.exportSearchCards(itemId);
export const exportAttachmentMeta = async (attachmentId: string): Promise<void> =>
  (await load()).exporter.exportAttachmentMeta(attachmentId);
export const deleteFolderSummaries = async (folderUids: readonly string[]): Promise<void> =>
  (await load()).summaries.deleteFolderSummaries(folderUids);

/** Exports the item once board drags on it pause; returns at once. */
export function queueItemExport(itemId: number): void {
  load().then(({ exporter }) => exporter.queueItemExport(itemId), loggedByLoader);
}

/** Refreshes the folder's summary a while after its last change; returns at once. */
export function scheduleFolderSummary(folderId: number): void {
  load().then(({ summaries }) => summaries.scheduleFolderSummary(folderId), loggedByLoader);
}
