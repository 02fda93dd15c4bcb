// The vault steps of the page's start, in the order the boot runs them:
// after a switch to another vault the derived tables are emptied; a first
// run writes the whole database into the vault; every start then brings the
// database and the vault into agreement. Failures rise to the boot, which
// logs them and stops its chain.
import { getDb } from '../data/db';
import { resetSyncState } from '../sync';
import { vaultMigrateAttachments, vaultScanChanges } from './commands';
import {
  currentItemPath,
  exportAllFolders,
  exportAllItems,
  exportAttachmentMeta,
  exportFolder,
  exportItem,
  exportSearchCards,
  exportUnindexedItems,
} from './export';
import { selectItemsByUids } from './importSql';
import { isImportable } from './planImport';
import { emitVaultDataChanged } from './dataChanged';
import { applyVaultChanges, healFolderHierarchy } from './runImport';
import { deleteHeldFiles, type HeldFile } from './heldFiles';
import { deleteVaultIndexMany, duplicateItemPaths, indexEntriesAt } from './vaultIndex';

/** Emptied by a switch to another vault, in this order; the new vault rebuilds them. */
export const DERIVED_TABLES = [
  'project_item_search_cards',
  'project_item_deps',
  'cross_link_positions',
  'cross_project_links',
  'item_rag_index',
  'item_embeddings',
  'attachments',
  'project_items',
  'projects',
  'vault_index',
  'daily_summaries',
] as const;

/** Empties the tables that the vault rebuilds, and forgets the sync agreement. Other settings stay. */
export async function resetDerivedTables(): Promise<void> {
  const db = await getDb();
  for (const table of DERIVED_TABLES) await db.execute(`DELETE FROM ${table}`);
  await resetSyncState();
  console.info('[vault] 전환 리셋: 파생 테이블 초기화 완료');
}

async function ids<T>(query: string): Promise<T[]> {
  const db = await getDb();
  return (await db.select<{ id: T }[]>(query)).map((row) => row.id);
}

/** Writes every row into an empty index's vault; false when the index already has rows. */
export async function initialVaultExport(): Promise<boolean> {
  const db = await getDb();
  if ((await db.select<unknown[]>('SELECT 1 FROM vault_index LIMIT 1')).length > 0) return false;
  await vaultMigrateAttachments();
  const folders = await exportAllFolders();
  const items = await exportAllItems();
  const withCards = await ids<number>('SELECT DISTINCT item_id AS id FROM project_item_search_cards ORDER BY item_id');
  for (const id of withCards) await exportSearchCards(id);
  const attachments = await ids<string>('SELECT id FROM attachments ORDER BY id');
  for (const id of attachments) await exportAttachmentMeta(id);
  console.info(`[vault] 최초 export 완료: 폴더 ${folders}, 아이템 ${items}, 첨부 ${attachments.length}`);
  return true;
}

let frameDrawn = false;
if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => (frameDrawn = true));

/**
 * Resolves once the page has drawn its first frame (at most a second later
 * in a hidden window, which draws none), so that the start's bulk work never
 * holds up the first one.
 */
function firstFrameDrawn(): Promise<void> {
  if (frameDrawn || typeof requestAnimationFrame !== 'function') return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 1000);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

/**
 * An item whose uid has several indexed files (a rename cut short by a kill)
 * keeps the file at its current path; the others lose their rows, and go
 * themselves where their text is held elsewhere (what the program wrote
 * there, or the kept text). Answers the number of files removed.
 */
export async function repairDuplicateItemFiles(): Promise<number> {
  const duplicates = await duplicateItemPaths();
  if (duplicates.size === 0) return 0;
  const rows = new Map((await selectItemsByUids([...duplicates.keys()])).map((row) => [String(row.uid), row]));
  const stale: HeldFile[] = [];
  for (const [uid, files] of duplicates) {
    const row = rows.get(uid);
    // Without its row the item is being deleted; the tombstone's turn removes its files.
    if (!row) continue;
    const current = await currentItemPath(row);
    if (!files.some((file) => file.rel_path === current)) await exportItem(row.id as number);
    const kept = (await indexEntriesAt([current])).get(current)?.last_hash ?? null;
    for (const file of files) if (file.rel_path !== current) stale.push({ rel: file.rel_path, held: [file.last_hash, kept] });
  }
  const left = await deleteHeldFiles(stale);
  await deleteVaultIndexMany(stale.map((file) => file.rel));
  const removed = stale.length - left.length;
  if (removed > 0) console.info(`[vault] 중복 파일 정리: ${removed}건`);
  return removed;
}

/**
 * Applies what changed in the vault since the index last saw it, mends the
 * folder tree from the directories, keeps one file per item, and writes rows
 * that have no file. Starts only after the first frame is drawn.
 */
export async function reconcileVault(): Promise<void> {
  await firstFrameDrawn();
  const found = await vaultScanChanges();
  const changed = found.changed.filter(isImportable);
  const missing = found.missing;
  const applied = await applyVaultChanges(changed, missing);
  const healed = await healFolderHierarchy();
  await repairDuplicateItemFiles();

  const folders = await ids<number>(
    "SELECT id FROM projects WHERE uid NOT IN (SELECT uid FROM vault_index WHERE entity_type = 'project') ORDER BY id",
  );
  for (const id of folders) await exportFolder(id);
  const items = await exportUnindexedItems();

  if (applied || healed) await emitVaultDataChanged();
  if (changed.length + missing.length + folders.length + items > 0) {
    console.info(`[vault] reconcile: 변경 ${changed.length}, 누락 ${missing.length}, 재export ${folders.length + items}`);
  }
}
