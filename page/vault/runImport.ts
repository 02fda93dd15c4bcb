// The importer: brings into the database what changed in the vault without
// the page writing it (other editors, file-syncing tools, files the sync
// engine pulled). Decisions are made file by file; the newer side wins.
//
// A path of a batch moves through these states (applyVaultEntries):
//  1. Read (readEntries): the file's text and meta. Gone meanwhile: dropped.
//     Unreadable (not UTF-8, refused): Skipped, logged, left unindexed.
//  2. Known: its text hashes to the index row's `last_hash`, so it was
//     already applied or written by the page; only `mtime_ms` and `size`
//     are refreshed (touchVaultIndex).
//  3. Applied by its class, in IMPORT_ORDER: importFolderFile,
//     importItemFile, importCardsFile, importAttachmentMeta, applyTombstone.
//     The row is written and the path indexed. A folder or item file older
//     than its row is Overruled instead: the row is exported over it. A file
//     that does not parse or cannot be stored is Skipped as in 1; a skipped
//     file has no new index row, so the next reconcile tries it again.
//  4. Missing (indexed, no longer on disk; handleMissingFile): Deleted when a
//     tombstone names its uid, else Lost and written again from the row.
//  5. Links named in an item file (rebuildLinks) are Linked, or Parked in
//     "vault_pending_links" while their source item is absent or the link
//     fails the data API's checks; resolvePendingLinks, at the end of every
//     batch, links those whose source has come, drops those whose target is
//     gone or that still fail the checks, and keeps the rest.
import { getDb } from '../data/db';
import { assertDependencyAllowed } from '../data/links';
import { isContentChange, text, type Row } from '../data/records';
import { insertRow, updateRow } from '../data/rows';
import { nowLocalTimestamp } from '../data/timestamp';
import { vaultDelete, vaultDeleteDir, vaultRead, vaultReadEntries, type VaultFileEntry } from './commands';
import { exportAttachmentMeta, exportFolder, exportItem, exportSearchCards } from './export';
import { folderRowFromFile, itemRowFromFile } from './fileRows';
import { parseFolderFile, parseItemFile } from './frontMatter';
import { parseAttachmentMeta, parseCardsFile, parseTombstone } from './jsonRecords';
import { dirsBelowNotes, FOLDER_FILE, folderUidOfItemPath, TOMBSTONES_DIR, tombstonePath, uidFromName } from './names';
import { loadPendingLinks, savePendingLinks } from './pendingLinks';
import { planImport, replacePendingLinks, type ImportClass, type PendingLink } from './planImport';
import { isoToDb, parseDbTime, parseIsoTime } from './times';
import { isUid } from './uid';
import {
  deleteVaultIndex,
  deleteVaultIndexUnder,
  dropOtherIndexPaths,
  indexEntryAt,
  indexedPathOf,
  sha256Hex,
  touchVaultIndex,
  upsertVaultIndex,
  type IndexEntityType,
} from './vaultIndex';

/** Times of a folder made only from a directory name, so that any real folder file for it wins. */
export const EPOCH_DB_TIME = '1970-01-01 00:00:00';

/** Steps followed up a parent chain before giving up. */
const MAX_PARENT_STEPS = 200;

async function selectRow(query: string, values: unknown[]): Promise<Row | null> {
  const db = await getDb();
  return (await db.select<Row[]>(query, values))[0] ?? null;
}

async function execute(query: string, values: unknown[]): Promise<number> {
  const db = await getDb();
  return (await db.execute(query, values)).rowsAffected;
}

async function itemIdByUid(uid: string): Promise<number | null> {
  return ((await selectRow('SELECT id FROM project_items WHERE uid = ?', [uid]))?.id as number | undefined) ?? null;
}

async function folderIdByUid(uid: string): Promise<number | null> {
  return ((await selectRow('SELECT id FROM projects WHERE uid = ?', [uid]))?.id as number | undefined) ?? null;
}

const rowTime = (row: Row) => parseDbTime(text(row.updated_at)) ?? 0;

/** The file's text and meta, or null for a missing file. */
export interface ReadResult {
  rel: string;
  entry: VaultFileEntry | null;
}

/**
 * Reads the paths. The native command fails as a whole when one file is not
 * text, so then each path is read alone and only the unreadable ones are
 * skipped: one bad file must not stop every import.
 */
export async function readEntries(rels: string[]): Promise<ReadResult[]> {
  try {
    const entries = await vaultReadEntries(rels);
    return rels.map((rel, index) => ({ rel, entry: entries[index] }));
  } catch (error) {
    if (rels.length === 1) {
      console.warn(`[vault] 파일 반영 실패(건너뜀): ${rels[0]}`, error);
      return [];
    }
  }
  const results: ReadResult[] = [];
  for (const rel of rels) results.push(...(await readEntries([rel])));
  return results;
}

/** Applies changed files and missing paths; true when the database changed. */
export async function applyVaultChanges(changed: string[], missing: string[]): Promise<boolean> {
  const entries = (await readEntries(changed)).flatMap(({ entry }) => (entry ? [entry] : []));
  return applyVaultEntries(entries, missing);
}

const IMPORTERS: Record<ImportClass, (entry: VaultFileEntry, hash: string) => Promise<boolean>> = {
  folder: importFolderFile,
  item: importItemFile,
  cards: importCardsFile,
  'attachment-meta': importAttachmentMeta,
  tombstone: applyTombstone,
};

/** Applies entries already read, then the missing paths, then the parked links; true when the database changed. */
export async function applyVaultEntries(entries: readonly VaultFileEntry[], missing: readonly string[]): Promise<boolean> {
  let changed = false;
  for (const { cls, entry } of planImport(entries)) {
    try {
      const hash = await sha256Hex(entry.text);
      if ((await indexEntryAt(entry.rel))?.last_hash === hash) {
        await touchVaultIndex(entry.rel, entry);
        continue;
      }
      if (await IMPORTERS[cls](entry, hash)) changed = true;
    } catch (error) {
      console.warn(`[vault] 파일 반영 실패(건너뜀): ${entry.rel}`, error);
    }
  }
  for (const rel of missing) {
    try {
      if (await handleMissingFile(rel)) changed = true;
    } catch (error) {
      console.warn(`[vault] 삭제 반영 실패(건너뜀): ${rel}`, error);
    }
  }
  try {
    if (await resolvePendingLinks()) changed = true;
  } catch (error) {
    console.warn('[vault] 펜딩 연결 해소 실패 (다음 reconcile에서 재시도):', error);
  }
  return changed;
}

// --- folders -------------------------------------------------------------------

/** True when `target` is `start` or one of its ancestors. */
export async function isAncestorFolder(start: number, target: number): Promise<boolean> {
  let current: number | null = start;
  for (let step = 0; current !== null && step < MAX_PARENT_STEPS; step++) {
    if (current === target) return true;
    current = ((await selectRow('SELECT parent_id FROM projects WHERE id = ?', [current]))?.parent_id as number | null) ?? null;
  }
  return false;
}

/**
 * The folder of the innermost directory that names a uid, creating folders
 * for uids not in the database from their directory names. Folders found are
 * not moved. Null when no directory names a uid.
 */
export async function ensureFolderChain(dirNames: readonly string[]): Promise<number | null> {
  let current: number | null = null;
  for (const name of dirNames) {
    const uid = uidFromName(name);
    if (uid === null) continue;
    current =
      (await folderIdByUid(uid)) ??
      (await insertRow('projects', {
        uid,
        name: name.slice(0, -(uid.length + 1)),
        parent_id: current,
        created_at: EPOCH_DB_TIME,
        updated_at: EPOCH_DB_TIME,
      }));
  }
  return current;
}

/** The parent that a folder file's directory names; a folder never goes below itself. */
async function resolveParentFolder(rel: string, row: Row | null): Promise<number | null> {
  const dirs = dirsBelowNotes(rel, 2);
  if (dirs.length === 0) return null;
  const candidate = await ensureFolderChain(dirs);
  if (row && candidate !== null && (await isAncestorFolder(candidate, row.id as number))) {
    console.warn(`[vault] 순환 부모 무시: ${rel}`);
    return (row.parent_id as number | null) ?? null;
  }
  return candidate;
}

async function importFolderFile(entry: VaultFileEntry, hash: string): Promise<boolean> {
  const file = parseFolderFile(entry.text);
  const row = await selectRow('SELECT * FROM projects WHERE uid = ?', [file.id]);
  const fileTime = parseIsoTime(file.updated) ?? 0;
  const fields = folderRowFromFile(file);
  if (row) {
    if (fileTime < rowTime(row)) {
      await exportFolder(row.id as number);
      return false;
    }
    await updateRow('projects', row.id as number, {
      ...fields,
      parent_id: await resolveParentFolder(entry.rel, row),
      updated_at: isoToDb(file.updated) ?? row.updated_at,
    });
  } else {
    // Without either time the NOT NULL columns refuse the row, and the file is skipped.
    await insertRow('projects', {
      uid: file.id,
      ...fields,
      parent_id: await resolveParentFolder(entry.rel, null),
      created_at: isoToDb(file.created) ?? isoToDb(file.updated),
      updated_at: isoToDb(file.updated) ?? isoToDb(file.created),
    });
  }
  await upsertVaultIndex(entry.rel, file.id, 'project', entry, hash);
  await dropOtherIndexPaths(file.id, 'project', entry.rel);
  return true;
}

/**
 * Sets every folder's parent to what its indexed folder file's directory
 * says, shallowest first; only `parent_id` changes. True when any changed.
 */
export async function healFolderHierarchy(): Promise<boolean> {
  const db = await getDb();
  const folders = await db.select<{ id: number; parent_id: number | null; rel_path: string }[]>(
    `SELECT p.id, p.parent_id, v.rel_path FROM projects p
     JOIN vault_index v ON v.uid = p.uid AND v.entity_type = 'project' ORDER BY p.id`,
  );
  folders.sort((a, b) => a.rel_path.split('/').length - b.rel_path.split('/').length);
  let healed = 0;
  for (const folder of folders) {
    const dirs = dirsBelowNotes(folder.rel_path, 2);
    const parent = dirs.length === 0 ? null : await ensureFolderChain(dirs);
    if (parent === folder.parent_id) continue;
    if (parent !== null && (await isAncestorFolder(parent, folder.id))) {
      console.warn(`[vault] 부모 교정 건너뜀(순환): ${folder.rel_path}`);
      continue;
    }
    await execute('UPDATE projects SET parent_id = ? WHERE id = ?', [parent, folder.id]);
    healed++;
  }
  if (healed > 0) console.info(`[vault] 폴더 계층 치유: ${healed}건`);
  return healed > 0;
}

// --- items and their links -----------------------------------------------------------

async function importItemFile(entry: VaultFileEntry, hash: string): Promise<boolean> {
  const file = parseItemFile(entry.text);
  const folderUid = folderUidOfItemPath(entry.rel);
  if (folderUid === null) {
    console.warn(`[vault] 폴더 uid 없는 아이템 파일 무시: ${entry.rel}`);
    return false;
  }
  const { fm } = file;
  const row = await selectRow('SELECT * FROM project_items WHERE uid = ?', [fm.id]);
  const fields = itemRowFromFile(file);
  let itemId: number;
  if (row) {
    if ((parseIsoTime(fm.updated) ?? 0) < rowTime(row)) {
      await exportItem(row.id as number);
      return false;
    }
    const updatedAt = isoToDb(fm.updated) ?? row.updated_at;
    await updateRow('project_items', row.id as number, {
      ...fields,
      project_id: (await folderIdByUid(folderUid)) ?? row.project_id,
      updated_at: updatedAt,
      content_updated_at: isContentChange(fields, row) ? updatedAt : (row.content_updated_at ?? row.updated_at),
    });
    itemId = row.id as number;
  } else {
    const folder = await ensureFolderChain(dirsBelowNotes(entry.rel, 1));
    if (folder === null) return false;
    const updatedAt = isoToDb(fm.updated) ?? isoToDb(fm.created);
    itemId = await insertRow('project_items', {
      uid: fm.id,
      project_id: folder,
      ...fields,
      created_at: isoToDb(fm.created) ?? isoToDb(fm.updated),
      updated_at: updatedAt,
      content_updated_at: updatedAt,
    });
  }
  await rebuildLinks(itemId, fm.id, fm.deps ?? [], fm.xlinks ?? []);
  await upsertVaultIndex(entry.rel, fm.id, 'item', entry, hash);
  await dropOtherIndexPaths(fm.id, 'item', entry.rel);
  return true;
}

type LinkKind = PendingLink['kind'];

const LINK_TABLES: Record<LinkKind, string> = { dep: 'project_item_deps', xlink: 'cross_project_links' };

/** Why a link named in a file may not be made, by the data API's own rules; null when it may. */
async function linkRefusal(kind: LinkKind, fromId: number, toId: number): Promise<string | null> {
  if (kind === 'xlink') return fromId === toId ? '자기 자신과는 연결할 수 없습니다' : null;
  try {
    await assertDependencyAllowed(toId, fromId);
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

async function insertLink(kind: LinkKind, fromId: number, toId: number): Promise<boolean> {
  return (await execute(`INSERT OR IGNORE INTO ${LINK_TABLES[kind]} (from_item_id, to_item_id) VALUES (?, ?)`, [fromId, toId])) > 0;
}

/**
 * The file's lists are the whole truth about the links ending at its item:
 * all incoming links go, and those named come back; sources not here yet,
 * or links failing the checks, are parked for the end of the batch.
 */
async function rebuildLinks(itemId: number, itemUid: string, deps: readonly string[], xlinks: readonly string[]): Promise<void> {
  const parked: Record<LinkKind, string[]> = { dep: [], xlink: [] };
  for (const [kind, uids] of [['dep', deps], ['xlink', xlinks]] as const) {
    await execute(`DELETE FROM ${LINK_TABLES[kind]} WHERE to_item_id = ?`, [itemId]);
    for (const uid of uids) {
      const source = await itemIdByUid(uid);
      if (source === null || (await linkRefusal(kind, source, itemId)) !== null) parked[kind].push(uid);
      else await insertLink(kind, source, itemId);
    }
  }
  const next = replacePendingLinks(await loadPendingLinks(), itemUid, parked.dep, parked.xlink);
  if (next) await savePendingLinks(next);
}

/** Makes the parked links whose source has arrived; true when any was made. */
export async function resolvePendingLinks(): Promise<boolean> {
  const pending = await loadPendingLinks();
  if (pending.length === 0) return false;
  const kept: PendingLink[] = [];
  let made = 0;
  for (const link of pending) {
    const target = await itemIdByUid(link.toUid);
    if (target === null) continue;
    const source = await itemIdByUid(link.fromUid);
    if (source === null) {
      kept.push(link);
      continue;
    }
    const refusal = await linkRefusal(link.kind, source, target);
    if (refusal !== null) {
      console.warn(`[vault] 허용되지 않는 연결 무시: ${link.fromUid} → ${link.toUid}`, refusal);
      continue;
    }
    if (await insertLink(link.kind, source, target)) made++;
  }
  if (kept.length < pending.length) await savePendingLinks(kept);
  if (made > 0) console.info(`[vault] 늦게 도착한 연결 복원: ${made}건`);
  return made > 0;
}

// --- cards and attachments --------------------------------------------------------

const asObject = (value: unknown): Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

const timeText = (value: unknown) => (typeof value === 'string' ? value : null);

/** The file always wins: the item's cards become the file's. */
async function importCardsFile(entry: VaultFileEntry, hash: string): Promise<boolean> {
  const read = parseCardsFile(entry.text);
  if (!read.ok) {
    if (read.notJson) console.warn(`[vault] 손상된 카드 파일 무시: ${entry.rel}`);
    return false;
  }
  const { item: itemUid, cards } = read.value;
  // Not indexed: the next reconcile tries again, when the item may have come.
  const itemId = await itemIdByUid(itemUid);
  if (itemId === null) return false;
  await execute('DELETE FROM project_item_search_cards WHERE item_id = ?', [itemId]);
  for (const card of cards.map(asObject)) {
    await execute(
      'INSERT INTO project_item_search_cards (item_id, keyword, title, summary, query, sources, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
      [
        itemId,
        text(card.keyword),
        text(card.title),
        text(card.summary),
        text(card.query),
        JSON.stringify(card.sources ?? []),
        isoToDb(timeText(card.created)) ?? nowLocalTimestamp(),
      ],
    );
  }
  await upsertVaultIndex(entry.rel, itemUid, 'card', entry, hash);
  return true;
}

// Values as the SQL facility binds them; anything else in a file counts as absent.
const scalar = (value: unknown) =>
  typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean' ? value : null;

/** The file always wins: the attachment row becomes the file's. */
async function importAttachmentMeta(entry: VaultFileEntry, hash: string): Promise<boolean> {
  const read = parseAttachmentMeta(entry.text);
  if (!read.ok) {
    if (read.notJson) console.warn(`[vault] 손상된 첨부 사이드카 무시: ${entry.rel}`);
    return false;
  }
  const meta = read.value;
  const itemId = isUid(meta.item) ? await itemIdByUid(meta.item) : null;
  // An absent display_path meets the column's NOT NULL, and the file is skipped.
  await execute(
    `INSERT OR REPLACE INTO attachments (id, item_id, original_name, mime, size_bytes, width, height, display_path,
       original_path, display_size_bytes, display_width, display_height, description, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [
      meta.id,
      itemId,
      scalar(meta.original_name) ?? '',
      scalar(meta.mime) ?? '',
      scalar(meta.size_bytes) ?? 0,
      scalar(meta.width),
      scalar(meta.height),
      scalar(meta.display_path),
      scalar(meta.original_path),
      scalar(meta.display_size_bytes),
      scalar(meta.display_width),
      scalar(meta.display_height),
      scalar(meta.description),
      isoToDb(timeText(meta.created)) ?? nowLocalTimestamp(),
    ],
  );
  await upsertVaultIndex(entry.rel, meta.id, 'attachment', entry, hash);
  return true;
}

// --- deletions --------------------------------------------------------------------

/** Deletes an item with its indexed files; links, cards and positions go by cascade. */
async function deleteItemByUid(uid: string): Promise<void> {
  const db = await getDb();
  const files = await db.select<{ rel_path: string }[]>(
    "SELECT rel_path FROM vault_index WHERE uid = ? AND entity_type IN ('item', 'card')",
    [uid],
  );
  for (const { rel_path } of files) {
    await vaultDelete(rel_path);
    await deleteVaultIndex(rel_path);
  }
  await execute('DELETE FROM project_items WHERE uid = ?', [uid]);
}

/** Deletes a folder with its directory; descendants and their items go by cascade. */
async function deleteFolderByUid(uid: string): Promise<void> {
  const file = await indexedPathOf(uid, 'project');
  if (file !== null) {
    const dir = file.slice(0, -(FOLDER_FILE.length + 1));
    await vaultDeleteDir(dir);
    await deleteVaultIndex(file);
    await deleteVaultIndexUnder(dir);
  }
  await execute('DELETE FROM projects WHERE uid = ?', [uid]);
}

/** A deletion marker deletes its row when it is at least as new as the row; an older one is withdrawn. */
async function applyTombstone(entry: VaultFileEntry, hash: string): Promise<boolean> {
  const uid = entry.rel.slice(TOMBSTONES_DIR.length + 1, -'.json'.length);
  const tombstone = parseTombstone(entry.text);
  if (!isUid(uid) || !tombstone) return false;
  const deletedAt = parseIsoTime(tombstone.deleted_at) ?? 0;
  let changed = false;
  if (tombstone.type === 'item' || tombstone.type === 'project') {
    const table = tombstone.type === 'item' ? 'project_items' : 'projects';
    const row = await selectRow(`SELECT id, updated_at FROM ${table} WHERE uid = ?`, [uid]);
    if (row && deletedAt < rowTime(row)) {
      // Changed elsewhere after the deletion: the row stays and is written again.
      await vaultDelete(entry.rel);
      await deleteVaultIndex(entry.rel);
      if (tombstone.type === 'item') await exportItem(row.id as number);
      else await exportFolder(row.id as number);
      return true;
    }
    if (row) {
      if (tombstone.type === 'item') await deleteItemByUid(uid);
      else await deleteFolderByUid(uid);
      changed = true;
    }
  } else if (tombstone.type === 'attachment') {
    changed = (await execute('DELETE FROM attachments WHERE id = ?', [uid])) > 0;
  }
  await upsertVaultIndex(entry.rel, uid, 'tombstone', entry, hash);
  return changed;
}

const REEXPORTS: Record<Exclude<IndexEntityType, 'tombstone'>, (uid: string) => Promise<void>> = {
  item: async (uid) => {
    const id = await itemIdByUid(uid);
    if (id !== null) await exportItem(id);
  },
  project: async (uid) => {
    const id = await folderIdByUid(uid);
    if (id !== null) await exportFolder(id);
  },
  card: async (uid) => {
    const id = await itemIdByUid(uid);
    if (id !== null) await exportSearchCards(id);
  },
  attachment: (uid) => exportAttachmentMeta(uid),
};

/**
 * An indexed file that is gone. With a tombstone for its uid the thing is
 * deleted; without one the file was lost, not deleted, and is written again:
 * deleting a markdown file by hand never deletes the item.
 */
export async function handleMissingFile(rel: string): Promise<boolean> {
  const row = await indexEntryAt(rel);
  if (!row) return false;
  if (row.entity_type === 'tombstone') {
    await deleteVaultIndex(rel);
    return false;
  }
  const marker = await vaultRead(tombstonePath(row.uid));
  if (marker !== null && parseTombstone(marker)) {
    if (row.entity_type === 'item') await deleteItemByUid(row.uid);
    else if (row.entity_type === 'project') await deleteFolderByUid(row.uid);
    else if (row.entity_type === 'attachment') await execute('DELETE FROM attachments WHERE id = ?', [row.uid]);
    await deleteVaultIndex(rel);
    return true;
  }
  await deleteVaultIndex(rel);
  await REEXPORTS[row.entity_type](row.uid);
  return false;
}
