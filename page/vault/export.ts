// Write-through export: after each change the data API makes, the affected
// vault files are written from the rows as they now stand, and `vault_index`
// records them. Exporters read the database themselves and do nothing when
// their row is gone. The data API calls them through `writeThrough`, so a
// failed export is logged and never undoes or fails the database change.
import { getDb } from '../data/db';
import { FOLDER_TREE } from '../data/queries';
import type { Row } from '../data/records';
import { vaultDelete, vaultDeleteDir, vaultRename } from './commands';
import { attachmentMeta, cardsFile, folderRecord, itemRecord } from './fileRows';
import { folderFileText, itemFileText } from './frontMatter';
import { attachmentMetaText, cardsFileText, tombstoneText, type TombstoneType } from './jsonRecords';
import { attachmentMetaPath, cardsPath, FOLDER_FILE, folderDirName, itemFileName, NOTES_DIR, tombstonePath } from './names';
import { toIsoWithOffset } from './times';
import { deleteVaultIndex, deleteVaultIndexUnder, indexedPathOf, renameVaultIndexPrefix, writeIndexed } from './vaultIndex';

/** What a folder deletion removes from the vault, collected before the rows go. */
export interface FolderSubtree {
  dir: string;
  projectUids: string[];
  itemUids: string[];
}

/** Delay of an item's export after the last position change. */
export const POSITION_EXPORT_MS = 300;

/** Runs one export; a failure is logged and never reaches the caller, whose database change stands. */
export async function writeThrough(operation: () => Promise<unknown>): Promise<void> {
  try {
    await operation();
  } catch (error) {
    console.error('[vault] write-through failed:', error);
  }
}

async function selectRow(query: string, values: unknown[]): Promise<Row | null> {
  const db = await getDb();
  const rows = await db.select<Row[]>(query, values);
  return rows[0] ?? null;
}

// One chain per item uid. Two overlapping exports of one item would both
// read the same old path, and the slower one would leave the faster one's
// file behind as a duplicate; deletions join the same chain.
const itemChains = new Map<string, Promise<void>>();

function serializeItem(uid: string, task: () => Promise<void>): Promise<void> {
  const previous = itemChains.get(uid) ?? Promise.resolve();
  const run = previous.catch(() => undefined).then(task);
  itemChains.set(uid, run);
  const forget = () => {
    if (itemChains.get(uid) === run) itemChains.delete(uid);
  };
  run.then(forget, forget);
  return run;
}

/** "notes/" + one directory per folder from the top-level ancestor down to this one. */
export async function folderDirPath(folderId: number): Promise<string> {
  const names: string[] = [];
  let current: number | null = folderId;
  while (current !== null) {
    const folder = await selectRow('SELECT uid, name, parent_id FROM projects WHERE id = ?', [current]);
    if (!folder) throw new Error(`Project ${current} not found`);
    names.unshift(folderDirName(folder.name === null ? '' : String(folder.name), String(folder.uid)));
    current = (folder.parent_id as number | null) ?? null;
  }
  return [NOTES_DIR, ...names].join('/');
}

async function sourceUids(table: 'project_item_deps' | 'cross_project_links', itemId: number): Promise<string[]> {
  const db = await getDb();
  const rows = await db.select<{ uid: string | null }[]>(
    `SELECT i.uid FROM ${table} l JOIN project_items i ON i.id = l.from_item_id WHERE l.to_item_id = ? ORDER BY l.id`,
    [itemId],
  );
  return rows.flatMap((row) => (row.uid ? [row.uid] : []));
}

async function writeItem(itemId: number): Promise<void> {
  const row = await selectRow('SELECT * FROM project_items WHERE id = ?', [itemId]);
  if (!row) return;
  const uid = String(row.uid);
  const record = itemRecord(row, await sourceUids('project_item_deps', itemId), await sourceUids('cross_project_links', itemId));
  const path = `${await folderDirPath(row.project_id as number)}/${itemFileName(record.title, uid)}`;
  const previous = await indexedPathOf(uid, 'item');
  await writeIndexed(path, uid, 'item', itemFileText(record, row.content === null ? '' : String(row.content)));
  if (previous === null) {
    // A tombstone from an earlier deletion of this uid (a restored item) no longer holds.
    await removeTombstone(uid);
  } else if (previous !== path) {
    await vaultDelete(previous);
    await deleteVaultIndex(previous);
  }
}

/** Writes the item's file; a changed title or folder moves it, leaving no file at the old path. */
export async function exportItem(itemId: number): Promise<void> {
  const row = await selectRow('SELECT uid FROM project_items WHERE id = ?', [itemId]);
  if (!row?.uid) return;
  await serializeItem(String(row.uid), () => writeItem(itemId));
}

/** Removes a deleted item's file and cards file and leaves its tombstone. */
export function deleteItemFiles(itemUid: string): Promise<void> {
  return serializeItem(itemUid, async () => {
    const path = await indexedPathOf(itemUid, 'item');
    if (path !== null) {
      await vaultDelete(path);
      await deleteVaultIndex(path);
    }
    await vaultDelete(cardsPath(itemUid));
    await deleteVaultIndex(cardsPath(itemUid));
    await writeTombstone(itemUid, 'item');
  });
}

/**
 * Writes the folder's "_folder.md". A new name or parent (its own or an
 * ancestor's) first moves the whole directory; the files below keep their
 * texts, which do not hold their paths.
 */
export async function exportFolder(folderId: number): Promise<void> {
  const row = await selectRow('SELECT * FROM projects WHERE id = ?', [folderId]);
  if (!row) return;
  const uid = String(row.uid);
  const dir = await folderDirPath(folderId);
  const previous = await indexedPathOf(uid, 'project');
  if (previous !== null) {
    const oldDir = previous.slice(0, -(FOLDER_FILE.length + 1));
    if (oldDir !== dir) {
      await vaultRename(oldDir, dir);
      await renameVaultIndexPrefix(oldDir, dir);
    }
  }
  await writeIndexed(`${dir}/${FOLDER_FILE}`, uid, 'project', folderFileText(folderRecord(row)));
  if (previous === null) await removeTombstone(uid);
}

/** The folder, its descendants and their items; must run before the rows are deleted (the deletion cascades). */
export async function collectFolderSubtree(folderId: number): Promise<FolderSubtree | null> {
  if (!(await selectRow('SELECT id FROM projects WHERE id = ?', [folderId]))) return null;
  const db = await getDb();
  const folders = await db.select<{ uid: string }[]>(`${FOLDER_TREE} SELECT uid FROM projects WHERE id IN (SELECT id FROM tree) ORDER BY id`, [folderId]);
  const items = await db.select<{ uid: string }[]>(
    `${FOLDER_TREE} SELECT uid FROM project_items WHERE project_id IN (SELECT id FROM tree) ORDER BY id`,
    [folderId],
  );
  const uids = (rows: { uid: string | null }[]) => rows.flatMap((row) => (row.uid ? [row.uid] : []));
  return { dir: await folderDirPath(folderId), projectUids: uids(folders), itemUids: uids(items) };
}

/** Removes a deleted subtree's directory and cards files, and leaves a tombstone per folder and item. */
export async function deleteFolderFiles(subtree: FolderSubtree): Promise<void> {
  await vaultDeleteDir(subtree.dir);
  await deleteVaultIndexUnder(subtree.dir);
  for (const uid of subtree.itemUids) {
    await vaultDelete(cardsPath(uid));
    await deleteVaultIndex(cardsPath(uid));
    await writeTombstone(uid, 'item');
  }
  for (const uid of subtree.projectUids) await writeTombstone(uid, 'project');
}

/** Writes the item's cards file, or removes it when the item has no cards left. */
export async function exportSearchCards(itemId: number): Promise<void> {
  const item = await selectRow('SELECT uid FROM project_items WHERE id = ?', [itemId]);
  if (!item?.uid) return;
  const uid = String(item.uid);
  const db = await getDb();
  const cards = await db.select<Row[]>('SELECT * FROM project_item_search_cards WHERE item_id = ? ORDER BY id', [itemId]);
  if (cards.length === 0) {
    await vaultDelete(cardsPath(uid));
    await deleteVaultIndex(cardsPath(uid));
    return;
  }
  await writeIndexed(cardsPath(uid), uid, 'card', cardsFileText(cardsFile(uid, cards)));
}

/** Writes the metadata file beside an attachment's display image (only inside "attachments/"). */
export async function exportAttachmentMeta(attachmentId: string): Promise<void> {
  const row = await selectRow('SELECT * FROM attachments WHERE id = ?', [attachmentId]);
  if (!row) return;
  const path = attachmentMetaPath(String(row.display_path ?? ''));
  if (path === null) return;
  const item = row.item_id === null ? null : await selectRow('SELECT uid FROM project_items WHERE id = ?', [row.item_id]);
  const itemUid = item?.uid ? String(item.uid) : null;
  await writeIndexed(path, String(row.id), 'attachment', attachmentMetaText(attachmentMeta(row, itemUid)));
}

export async function writeTombstone(uid: string, type: TombstoneType): Promise<void> {
  await writeIndexed(tombstonePath(uid), uid, 'tombstone', tombstoneText(type, toIsoWithOffset(Date.now())));
}

export async function removeTombstone(uid: string): Promise<void> {
  await vaultDelete(tombstonePath(uid));
  await deleteVaultIndex(tombstonePath(uid));
}

const positionTimers = new Map<number, ReturnType<typeof setTimeout>>();

/** Exports the item 300 ms after the last call for it; returns at once. Board drags call this many times a second. */
export function queueItemExport(itemId: number): void {
  clearTimeout(positionTimers.get(itemId));
  positionTimers.set(
    itemId,
    setTimeout(() => {
      positionTimers.delete(itemId);
      exportItem(itemId).catch((error) => console.error('[vault] queued item write failed:', error));
    }, POSITION_EXPORT_MS),
  );
}

let serialChain: Promise<unknown> = Promise.resolve();

/** Runs tasks strictly one after another; the caller gets its task's own result or failure. */
export function enqueueSerial<T>(task: () => Promise<T>): Promise<T> {
  const run = serialChain.then(task);
  serialChain = run.catch(() => undefined);
  return run;
}
