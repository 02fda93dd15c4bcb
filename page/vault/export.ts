// Write-through export: after each change the data API makes, the affected
// vault files are written from the rows as they now stand, and `vault_index`
// records them. Exporters read the database themselves and do nothing when
// their row is gone. The data API calls them through `writeThrough`
// (writeThrough.ts), so a failed export is logged, retried and told to the
// user, and never undoes or fails the database change.
import { getDb } from '../data/db';
import { FOLDER_TREE } from '../data/queries';
import type { Row } from '../data/records';
import { vaultDelete, vaultDeleteMany, vaultRename, vaultWriteMany } from './commands';
import {
  selectAllFolders,
  selectAttachment,
  selectFolder,
  selectFolderChain,
  selectItem,
  selectItemKeys,
  selectItemsByIds,
  selectItemUid,
  selectSearchCards,
  selectSourceUids,
  selectSourceUidsOf,
  selectStaleFolders,
  selectStaleItemKeys,
  selectUnindexedItemKeys,
} from './exportRows';
import { attachmentMeta, cardsFile, folderRecord, itemRecord } from './fileRows';
import { dropHeldDir, dropHeldFiles } from './heldFiles';
import { readAgain } from './readAgain';
import { keepForRetry, writeKeys, writeThrough } from './writeThrough';
import { folderFileText, itemFileText } from './frontMatter';
import { attachmentMetaText, cardsFileText, tombstoneText, type TombstoneType } from './jsonRecords';
import { attachmentMetaPath, cardsPath, dirOfFolderFile, FOLDER_FILE, folderDirName, itemFileName, NOTES_DIR, tombstonePath } from './names';
import { toIsoWithOffset } from './times';
import {
  deleteVaultIndex,
  deleteVaultIndexMany,
  indexedFileOf,
  indexedFilesOf,
  indexedPathOf,
  renameVaultIndexPrefix,
  sha256Hex,
  upsertVaultIndexMany,
  writeIndexed,
  type IndexedFile,
  type IndexEntityType,
  type VaultIndexEntry,
} from './vaultIndex';

/** What a folder deletion removes from the vault, collected before the rows go. */
export interface FolderSubtree {
  dir: string;
  projectUids: string[];
  itemUids: string[];
}

/** Delay of an item's export after the last position change. */
export const POSITION_EXPORT_MS = 300;

// One chain per item uid. Two overlapping exports of one item would both
// read the same old path, and the slower one would leave the faster one's
// file behind as a duplicate; deletions join the same chain.
const itemChains = new Map<string, Promise<void>>();

function serializeItems(uids: readonly string[], task: () => Promise<void>): Promise<void> {
  const previous = Promise.all(uids.map((uid) => itemChains.get(uid)?.catch(() => undefined)));
  const run = previous.then(task);
  for (const uid of uids) itemChains.set(uid, run);
  const forget = () => {
    for (const uid of uids) if (itemChains.get(uid) === run) itemChains.delete(uid);
  };
  run.then(forget, forget);
  return run;
}

const serializeItem = (uid: string, task: () => Promise<void>) => serializeItems([uid], task);

const chainName = (folder: { name?: unknown; uid?: unknown }) => folderDirName(folder.name === null ? '' : String(folder.name), String(folder.uid));

/**
 * The directory of each folder of `rows` (the whole folder table), worked
 * out in memory: the same as `folderDirPath` of each, with its failures for
 * a folder or an ancestor that is missing.
 */
function folderDirsOf(rows: readonly Row[]): (folderId: number) => string {
  const byId = new Map(rows.map((row) => [row.id as number, row]));
  const dirs = new Map<number, string>();
  const dirOf = (id: number, depth = 0): string => {
    const known = dirs.get(id);
    if (known !== undefined) return known;
    const row = byId.get(id);
    if (!row || depth > 1000) throw new Error(`Project ${id} not found`);
    const parent = row.parent_id as number | null;
    const dir = `${parent === null ? NOTES_DIR : dirOf(parent, depth + 1)}/${chainName(row)}`;
    dirs.set(id, dir);
    return dir;
  };
  return (folderId) => dirOf(folderId);
}

// Bumped by each export that moves a folder's directory: a bulk export then
// works its folder paths out again.
let folderMoves = 0;

/**
 * Folder directories for a bulk export: worked out once from the folder
 * table, and again after a folder moved meanwhile; a folder made meanwhile
 * is looked up alone.
 */
function bulkFolderDirs(): (folderId: number) => Promise<string> {
  let seen = -1;
  let dirs: Promise<(folderId: number) => string> | undefined;
  return async (folderId) => {
    if (seen !== folderMoves || !dirs) {
      seen = folderMoves;
      dirs = selectAllFolders().then(folderDirsOf);
    }
    const dirOf = await dirs;
    try {
      return dirOf(folderId);
    } catch {
      return folderDirPath(folderId);
    }
  };
}

/** "notes/" + one directory per folder from the top-level ancestor down to this one. */
export async function folderDirPath(folderId: number): Promise<string> {
  const chain = await selectFolderChain(folderId);
  const top = chain.at(-1);
  if (!top) throw new Error(`Project ${folderId} not found`);
  if (top.parent_id !== null) throw new Error(`Project ${top.parent_id} not found`);
  return [NOTES_DIR, ...chain.map(chainName).reverse()].join('/');
}

/** Where the item's file belongs now: its folder's directory and its title. */
export async function currentItemPath(row: Row): Promise<string> {
  return `${await folderDirPath(row.project_id as number)}/${itemFileName(row.title === null ? '' : String(row.title), String(row.uid))}`;
}

/** The item's file in the folder directory `dir`: its path and its text. */
function itemFile(row: Row, dir: string, deps: string[], xlinks: string[]): { rel: string; content: string } {
  const record = itemRecord(row, deps, xlinks);
  return { rel: `${dir}/${itemFileName(record.title, String(row.uid))}`, content: itemFileText(record, row.content === null ? '' : String(row.content)) };
}

async function writeItem(itemId: number): Promise<void> {
  const row = await selectItem(itemId);
  if (!row) return;
  const uid = String(row.uid);
  // Independent reads go out together rather than one after another.
  const [deps, xlinks, dir, previous] = await Promise.all([
    selectSourceUids('project_item_deps', itemId),
    selectSourceUids('cross_project_links', itemId),
    folderDirPath(row.project_id as number),
    indexedFileOf(uid, 'item'),
  ]);
  const { rel: path, content } = itemFile(row, dir, deps, xlinks);
  const hash = await writeIndexed(path, uid, 'item', content);
  if (previous === null) {
    // A tombstone from an earlier deletion of this uid (a restored item) no longer holds.
    await removeTombstone(uid);
  } else if (previous.rel_path !== path) {
    // Cut short here, two files and rows stand for the uid; the reconcile keeps this one.
    // An edit made elsewhere to the old file that the importer has not read yet stays, to be read as a file of its own.
    await dropHeldFiles([{ rel: previous.rel_path, held: [previous.last_hash, hash] }]);
  }
}

/** Writes the item's file; a changed title or folder moves it, leaving no file at the old path. */
export async function exportItem(itemId: number): Promise<void> {
  const uid = await selectItemUid(itemId);
  if (!uid) return;
  await serializeItem(uid, () => writeItem(itemId));
}

/**
 * Removes a deleted item's file and cards file and leaves its tombstone. An
 * item file saved into by another program since the program last wrote or
 * read it stays, and is read again (heldFiles.ts): it brings the item back
 * with that text, so it gets no tombstone.
 */
export function deleteItemFiles(itemUid: string): Promise<void> {
  return serializeItem(itemUid, async () => {
    const item = await indexedFileOf(itemUid, 'item');
    if (!(await dropItemFiles(itemUid, item ? [item] : []))) await writeTombstone(itemUid, 'item');
  });
}

/**
 * Drops an item's indexed files and its cards file where they hold what the
 * program knows (dropHeldFiles, dropCardsFiles); true when one of its files
 * stayed, to be read again with its cards.
 */
export async function dropItemFiles(itemUid: string, files: readonly IndexedFile[]): Promise<boolean> {
  const stayed = (await dropHeldFiles(files.map((file) => ({ rel: file.rel_path, held: [file.last_hash] })))).length > 0;
  await dropCardsFiles([itemUid], new Set(stayed ? [itemUid] : []));
  return stayed;
}

/**
 * The cards files of deleted items go with them, where they hold what the
 * program knows. That of an item whose file stayed, to be read again
 * (`stayed`), is read again too, so that the item comes back with its cards.
 */
async function dropCardsFiles(itemUids: readonly string[], stayed: ReadonlySet<string>): Promise<void> {
  const cards = await indexedFilesOf(itemUids, 'card');
  const back = [...cards].filter(([uid]) => stayed.has(uid)).map(([, file]) => file.rel_path);
  await deleteVaultIndexMany(back);
  readAgain(back);
  const gone = itemUids.filter((uid) => !stayed.has(uid));
  await dropHeldFiles(gone.map((uid) => ({ rel: cardsPath(uid), held: [cards.get(uid)?.last_hash ?? null] })));
}

/**
 * Writes the folder's "_folder.md". A new name or parent (its own or an
 * ancestor's) first moves the whole directory; the files below keep their
 * texts, which do not hold their paths.
 */
export async function exportFolder(folderId: number): Promise<void> {
  const row = await selectFolder(folderId);
  if (!row) return;
  const uid = String(row.uid);
  const [dir, previous] = await Promise.all([folderDirPath(folderId), indexedPathOf(uid, 'project')]);
  if (previous !== null) {
    const oldDir = dirOfFolderFile(previous);
    if (oldDir !== dir) {
      folderMoves++;
      await vaultRename(oldDir, dir);
      await renameVaultIndexPrefix(oldDir, dir);
    }
  }
  await writeIndexed(`${dir}/${FOLDER_FILE}`, uid, 'project', folderFileText(folderRecord(row)));
  if (previous === null) await removeTombstone(uid);
}

/** The folder, its descendants and their items; must run before the rows are deleted (the deletion cascades). */
export async function collectFolderSubtree(folderId: number): Promise<FolderSubtree | null> {
  if (!(await selectFolder(folderId))) return null;
  const db = await getDb();
  const folders = await db.select<{ uid: string }[]>(`${FOLDER_TREE} SELECT uid FROM projects WHERE id IN (SELECT id FROM tree) ORDER BY id`, [folderId]);
  const items = await db.select<{ uid: string }[]>(
    `${FOLDER_TREE} SELECT uid FROM project_items WHERE project_id IN (SELECT id FROM tree) ORDER BY id`,
    [folderId],
  );
  const uids = (rows: { uid: string | null }[]) => rows.flatMap((row) => (row.uid ? [row.uid] : []));
  return { dir: await folderDirPath(folderId), projectUids: uids(folders), itemUids: uids(items) };
}

/**
 * Removes a deleted subtree's directory and cards files, and leaves a
 * tombstone per folder and item, less the files saved into by another
 * program since the program last wrote or read them (dropHeldDir): they
 * stay and are read again, bringing back their items and the folders around
 * them, which get no tombstone.
 */
export async function deleteFolderFiles(subtree: FolderSubtree): Promise<void> {
  const stayed = await dropHeldDir(subtree.dir);
  await dropCardsFiles(subtree.itemUids, stayed);
  for (const uid of subtree.itemUids) if (!stayed.has(uid)) await writeTombstone(uid, 'item');
  for (const uid of subtree.projectUids) if (!stayed.has(uid)) await writeTombstone(uid, 'project');
}

/** Writes the item's cards file, or removes it when the item has no cards left. */
export async function exportSearchCards(itemId: number): Promise<void> {
  const uid = await selectItemUid(itemId);
  if (!uid) return;
  const cards = await selectSearchCards(itemId);
  if (cards.length === 0) {
    await dropCardsFiles([uid], new Set());
    return;
  }
  await writeIndexed(cardsPath(uid), uid, 'card', cardsFileText(cardsFile(uid, cards)));
}

/** Writes the metadata file beside an attachment's display image (only inside "attachments/"). */
export async function exportAttachmentMeta(attachmentId: string): Promise<void> {
  const row = await selectAttachment(attachmentId);
  if (!row) return;
  const path = attachmentMetaPath(String(row.display_path ?? ''));
  if (path === null) return;
  const itemUid = row.item_id === null ? null : await selectItemUid(row.item_id as number);
  await writeIndexed(path, String(row.id), 'attachment', attachmentMetaText(attachmentMeta(row, itemUid)));
}

export async function writeTombstone(uid: string, type: TombstoneType): Promise<void> {
  await writeIndexed(tombstonePath(uid), uid, 'tombstone', tombstoneText(type, toIsoWithOffset(Date.now())));
}

export async function removeTombstone(uid: string): Promise<void> {
  await vaultDelete(tombstonePath(uid));
  await deleteVaultIndex(tombstonePath(uid));
}

// --- the bulk export -----------------------------------------------------------------
// One bad row or file never stops a bulk export: it is skipped with its
// message and kept for a retry of its single export (writeThrough.ts), and
// the rest is written.

/** Items read, written and indexed together by the bulk export. */
export const EXPORT_PAGE = 250;

/** What a failure keeps for a retry: the single export of the same row. */
interface Retry {
  key: string;
  run: () => Promise<unknown>;
}

const itemRetry = (id: number): Retry => ({ key: writeKeys.item(id), run: () => exportItem(id) });
const folderRetry = (id: number): Retry => ({ key: writeKeys.folder(id), run: () => exportFolder(id) });

interface PlannedFile {
  rel: string;
  content: string;
  hash: string;
  uid: string;
  type: IndexEntityType;
  retry: Retry;
}

/** A row or file the bulk export could not write: logged, and kept for a retry while the program runs. */
function skipRow(what: string, retry: Retry, error: unknown): void {
  console.warn(`[vault] 파일 쓰기 실패(건너뜀): ${what}`, error);
  keepForRetry(retry.key, retry.run, error);
}

/**
 * Writes the files in as few native calls as their failures allow and
 * indexes what was written, a few hundred rows per statement. A file that
 * fails is skipped (skipRow) and the files after it are written. Answers the
 * files written.
 */
async function writeFilesIndexed(files: readonly PlannedFile[]): Promise<PlannedFile[]> {
  const done: PlannedFile[] = [];
  for (let rest = files; rest.length > 0; ) {
    const { written, error } = await vaultWriteMany(rest);
    const wrote = rest.slice(0, written.length);
    await upsertVaultIndexMany(
      written.map((meta, index): VaultIndexEntry => {
        const file = wrote[index]!;
        return { rel_path: file.rel, uid: file.uid, entity_type: file.type, mtime_ms: meta.mtime_ms, size: meta.size, last_hash: file.hash };
      }),
    );
    done.push(...wrote);
    if (error === null) break;
    const failed = rest[written.length]!;
    skipRow(failed.rel, failed.retry, error);
    rest = rest.slice(written.length + 1);
  }
  return done;
}

/** Withdraws the tombstones of uids exported for the first time: one call for the files, one statement for their rows. */
async function removeTombstones(uids: readonly string[]): Promise<void> {
  const paths = uids.map(tombstonePath);
  await vaultDeleteMany(paths);
  await deleteVaultIndexMany(paths);
}

/** Every folder's "_folder.md", as `exportFolder` of each in id order writes it into a vault that has none; answers the count. */
export async function exportAllFolders(): Promise<number> {
  const rows = await selectAllFolders();
  const dirOf = folderDirsOf(rows);
  const indexed = await indexedFilesOf(
    rows.map((row) => String(row.uid)),
    'project',
  );
  const files: PlannedFile[] = [];
  for (const row of rows) {
    const uid = String(row.uid);
    const id = row.id as number;
    // A folder exported meanwhile by the data API keeps its file; renames are exportFolder's.
    if (indexed.has(uid)) continue;
    try {
      const content = folderFileText(folderRecord(row));
      files.push({ rel: `${dirOf(id)}/${FOLDER_FILE}`, content, hash: await sha256Hex(content), uid, type: 'project', retry: folderRetry(id) });
    } catch (error) {
      skipRow(`folder ${id}`, folderRetry(id), error);
    }
  }
  const done = await writeFilesIndexed(files);
  await removeTombstones(done.map((file) => file.uid));
  return rows.length;
}

/**
 * Runs `write` for each row in turn; one that fails is skipped (skipRow,
 * logged as `label` of the row, by default its key) and kept for a retry
 * under `key`. Answers the number written.
 */
export async function eachRow<T>(
  rows: readonly T[],
  key: (row: T) => string,
  write: (row: T) => Promise<unknown>,
  label: (row: T) => string = key,
): Promise<number> {
  let written = 0;
  for (const row of rows) {
    const run = () => write(row);
    try {
      await run();
      written++;
    } catch (error) {
      skipRow(label(row), { key: key(row), run }, error);
    }
  }
  return written;
}

/** Exports each folder in turn; one that fails is skipped and kept for a retry. Answers the number written. */
export function exportFolders(ids: readonly number[]): Promise<number> {
  return eachRow(ids, writeKeys.folder, exportFolder, (id) => `folder ${id}`);
}

/**
 * The folders changed after their folder file was last written (an export
 * that a kill cut short, or that failed in an earlier run), written again
 * unless the file already holds the folder's text (wherever it lies: the
 * export of an ancestor moves it). Answers the number written.
 */
export async function exportStaleFolders(): Promise<number> {
  const stale: number[] = [];
  for (const row of await selectStaleFolders()) {
    if (row.last_hash !== (await sha256Hex(folderFileText(folderRecord(row))))) stale.push(row.id as number);
  }
  return exportFolders(stale);
}

/** One page of items, read after their exports in flight have ended, planned in id order. */
interface PlannedPage {
  files: PlannedFile[];
  /** Item uid → the file indexed before this export. */
  previous: Map<string, IndexedFile>;
}

/** `textOnly`: a file that already holds its row's text stays where it lies, else only at the row's own path. */
async function planItemPage(ids: readonly number[], textOnly: boolean, dirOf: (folderId: number) => Promise<string>): Promise<PlannedPage> {
  const [rows, deps, xlinks] = await Promise.all([
    selectItemsByIds(ids),
    selectSourceUidsOf('project_item_deps', ids),
    selectSourceUidsOf('cross_project_links', ids),
  ]);
  const sources = (links: { item: number; uid: string | null }[]) => {
    const byItem = new Map<number, string[]>();
    for (const link of links) if (link.uid) byItem.set(link.item, [...(byItem.get(link.item) ?? []), link.uid]);
    return byItem;
  };
  const depsOf = sources(deps);
  const xlinksOf = sources(xlinks);
  const previous = await indexedFilesOf(
    rows.map((row) => String(row.uid)),
    'item',
  );
  const files: PlannedFile[] = [];
  for (const row of rows) {
    const id = row.id as number;
    try {
      const { rel, content } = itemFile(row, await dirOf(row.project_id as number), depsOf.get(id) ?? [], xlinksOf.get(id) ?? []);
      const hash = await sha256Hex(content);
      const old = previous.get(String(row.uid));
      // The file already holds this text: nothing to write.
      if (old?.last_hash === hash && (textOnly || old.rel_path === rel)) continue;
      files.push({ rel, content, hash, uid: String(row.uid), type: 'item', retry: itemRetry(id) });
    } catch (error) {
      skipRow(`item ${id}`, itemRetry(id), error);
    }
  }
  return { files, previous };
}

/** Writes a planned page and settles what each item's previous file needs; answers the number of files written. */
async function writeItemPage({ files, previous }: PlannedPage): Promise<number> {
  const done = await writeFilesIndexed(files);
  await removeTombstones(done.filter((file) => !previous.has(file.uid)).map((file) => file.uid));
  const moved = done.flatMap((file) => {
    const old = previous.get(file.uid);
    return old !== undefined && old.rel_path !== file.rel ? [{ rel: old.rel_path, held: [old.last_hash, file.hash] }] : [];
  });
  await dropHeldFiles(moved);
  return done.length;
}

/**
 * Every item's file, as `exportItem` of each in id order writes them: a page
 * of rows with their links is read in a few queries, its files are written in
 * one native call (off the window's thread) and indexed in a few statements,
 * while the next page is read and planned. Answers the number of items.
 */
export async function exportAllItems(): Promise<number> {
  return (await exportItemPages(selectItemKeys, false)).rows;
}

/** The same for the items that have no indexed file (a first export cut short, files lost); answers the number written. */
export async function exportUnindexedItems(): Promise<number> {
  return (await exportItemPages(selectUnindexedItemKeys, false)).written;
}

/**
 * The same for the items changed after their file was last written (an
 * export that a kill cut short, or that failed in an earlier run); a file
 * that already holds its row's text is not written again, wherever it lies
 * (an imported file keeps the name another tool gave it). Answers the
 * number written.
 */
export async function exportStaleItems(): Promise<number> {
  return (await exportItemPages(selectStaleItemKeys, true)).written;
}

async function exportItemPages(nextKeys: typeof selectItemKeys, textOnly: boolean): Promise<{ rows: number; written: number }> {
  let rows = 0;
  let written = 0;
  let afterId = 0;
  let previousPage: Promise<void> = Promise.resolve();
  let olderPage: Promise<void> = Promise.resolve();
  const dirOf = bulkFolderDirs();
  for (;;) {
    await olderPage; // at most two pages in flight
    const keys = await nextKeys(afterId, EXPORT_PAGE);
    if (keys.length === 0) break;
    afterId = keys.at(-1)!.id;
    rows += keys.length;
    const ids = keys.map((key) => key.id);
    const writeAfter = previousPage;
    // Exports of these items in flight end first, and those asked for meanwhile wait for this page.
    const page = serializeItems(
      keys.flatMap((key) => (key.uid ? [key.uid] : [])),
      async () => {
        const planned = await planItemPage(ids, textOnly, dirOf);
        await writeAfter;
        written += await writeItemPage(planned);
      },
    );
    page.catch(() => undefined); // awaited below; a failure rises there
    olderPage = previousPage;
    previousPage = page;
  }
  await olderPage;
  await previousPage;
  return { rows, written };
}

/** Calls `run(id)` `ms` after the last call for that id; returns at once. */
export function debouncedById(ms: number, run: (id: number) => void): (id: number) => void {
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  return (id) => {
    clearTimeout(timers.get(id));
    timers.set(
      id,
      setTimeout(() => {
        timers.delete(id);
        run(id);
      }, ms),
    );
  };
}

/** Exports the item 300 ms after the last call for it; returns at once. Board drags call this many times a second. */
export const queueItemExport = debouncedById(POSITION_EXPORT_MS, (itemId) => {
  void writeThrough(() => exportItem(itemId), writeKeys.item(itemId));
});

let serialChain: Promise<unknown> = Promise.resolve();

/** Runs tasks strictly one after another; the caller gets its task's own result or failure. */
export function enqueueSerial<T>(task: () => Promise<T>): Promise<T> {
  const run = serialChain.then(task);
  serialChain = run.catch(() => undefined);
  return run;
}
