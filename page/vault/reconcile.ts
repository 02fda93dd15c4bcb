// The vault steps of the page's start, in the order the boot runs them:
// after a switch to another vault the derived tables are emptied; a first
// run writes the whole database into the vault; every start then brings the
// database and the vault into agreement, catching up on what an earlier run
// left unwritten. One bad row or file never stops the start: it is skipped
// with its message (failed writes are kept for a retry, writeThrough.ts),
// and the watcher and sync start after it. A failure of the reset rises to
// the boot, which stops there.
import { getDb } from '../data/db';
import { resetSyncState } from '../sync';
import { vaultMigrateAttachments, vaultScanChanges } from './commands';
import {
  currentItemPath,
  deleteFolderFiles,
  deleteItemFiles,
  eachRow,
  exportAllFolders,
  exportAllItems,
  exportAttachmentMeta,
  exportFolders,
  exportItem,
  exportSearchCards,
  exportStaleFolders,
  exportStaleItems,
  exportUnindexedItems,
  type FolderSubtree,
} from './export';
import { selectItemsByUids } from './importSql';
import { isImportable } from './planImport';
import { emitVaultDataChanged } from './dataChanged';
import { applyVaultChanges, healFolderHierarchy } from './runImport';
import { dropHeldFiles, type HeldFile } from './heldFiles';
import { dirOfFolderFile } from './names';
import { duplicateItemPaths, indexEntriesAt, selectOrphanIndexRows } from './vaultIndex';
import { writeKeys } from './writeThrough';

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

/** Runs one step of the start: a failure is logged with its message, and the start goes on with `fallback`. */
async function step<T>(name: string, run: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await run();
  } catch (error) {
    console.warn(`[vault] ${name} 실패(건너뜀):`, error);
    return fallback;
  }
}

/** Writes every row into an empty index's vault; false when the index already has rows. */
export async function initialVaultExport(): Promise<boolean> {
  const db = await getDb();
  if ((await db.select<unknown[]>('SELECT 1 FROM vault_index LIMIT 1')).length > 0) return false;
  await step('첨부 이전', vaultMigrateAttachments, false);
  const folders = await exportAllFolders();
  const items = await exportAllItems();
  const withCards = await ids<number>('SELECT DISTINCT item_id AS id FROM project_item_search_cards ORDER BY item_id');
  await eachRow(withCards, writeKeys.cards, exportSearchCards);
  const attachments = await ids<string>('SELECT id FROM attachments ORDER BY id');
  await eachRow(attachments, writeKeys.attachment, exportAttachmentMeta);
  console.info(`[vault] 최초 export 완료: 폴더 ${folders}, 아이템 ${items}, 첨부 ${attachments.length}`);
  return true;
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
    try {
      const current = await currentItemPath(row);
      if (!files.some((file) => file.rel_path === current)) await exportItem(row.id as number);
      const kept = (await indexEntriesAt([current])).get(current)?.last_hash ?? null;
      for (const file of files) if (file.rel_path !== current) stale.push({ rel: file.rel_path, held: [file.last_hash, kept] });
    } catch (error) {
      console.warn(`[vault] 중복 파일 정리 실패(건너뜀): ${uid}`, error);
    }
  }
  const left = await dropHeldFiles(stale);
  const removed = stale.length - left.length;
  if (removed > 0) console.info(`[vault] 중복 파일 정리: ${removed}건`);
  return removed;
}

/**
 * Index rows of items and folders whose row is gone: a deletion whose vault
 * work a kill cut short (or that failed in an earlier run). It is finished
 * as the data API would have: the files go and tombstones stay. An edited
 * file of such a row never gets here: the reconcile imported it first.
 */
async function finishDeletions(): Promise<number> {
  const orphans = await selectOrphanIndexRows();
  const folderDirs = orphans.filter((row) => row.entity_type === 'project').map((row) => dirOfFolderFile(row.rel_path));
  const outermost = folderDirs.filter((dir) => !folderDirs.some((other) => dir.startsWith(`${other}/`)));
  const under = (dir: string) => orphans.filter((row) => row.rel_path.startsWith(`${dir}/`));
  const subtrees: FolderSubtree[] = outermost.map((dir) => ({
    dir,
    projectUids: under(dir).filter((row) => row.entity_type === 'project').map((row) => row.uid),
    itemUids: under(dir).filter((row) => row.entity_type === 'item').map((row) => row.uid),
  }));
  const items = orphans.filter((row) => row.entity_type === 'item' && !outermost.some((dir) => row.rel_path.startsWith(`${dir}/`)));
  await eachRow(subtrees, (subtree) => writeKeys.deletedFolder(subtree.dir), deleteFolderFiles);
  await eachRow(items, (row) => writeKeys.deletedItem(row.uid), (row) => deleteItemFiles(row.uid));
  return subtrees.length + items.length;
}

/**
 * Applies what changed in the vault since the index last saw it, mends the
 * folder tree from the directories, keeps one file per item, finishes
 * deletions and writes the rows whose file is missing or older than the row.
 * The start runs it after its first screen has drawn. Never fails: each
 * step and each row that fails is logged and skipped.
 */
export async function reconcileVault(): Promise<void> {
  const found = await step('vault 검사', vaultScanChanges, { changed: [], missing: [] });
  const changed = found.changed.filter(isImportable);
  const missing = found.missing;
  const applied = await step('변경 반영', () => applyVaultChanges(changed, missing), false);
  const healed = await step('폴더 계층 치유', healFolderHierarchy, false);
  await step('중복 파일 정리', repairDuplicateItemFiles, 0);
  const deleted = await step('삭제 마무리', finishDeletions, 0);

  const unindexed = await step(
    '폴더 재export',
    async () =>
      exportFolders(await ids<number>("SELECT id FROM projects WHERE uid NOT IN (SELECT uid FROM vault_index WHERE entity_type = 'project') ORDER BY id")),
    0,
  );
  const written =
    unindexed +
    (await step('아이템 재export', exportUnindexedItems, 0)) +
    (await step('바뀐 폴더 export', exportStaleFolders, 0)) +
    (await step('바뀐 아이템 export', exportStaleItems, 0));

  if (applied || healed) await emitVaultDataChanged();
  if (changed.length + missing.length + deleted + written > 0) {
    console.info(`[vault] reconcile: 변경 ${changed.length}, 누락 ${missing.length}, 재export ${written}${deleted > 0 ? `, 삭제 마무리 ${deleted}` : ''}`);
  }
}
