// Data API methods on links: dependencies inside a folder (English messages),
// cross-folder links and where their cards are drawn (Korean messages).
import { exportItem } from '../vault/lazyExport';
import { writeKeys, writeThrough } from '../vault/writeThrough';
import { getDb } from './db';
import { wouldCreateCycle } from './graph';
import { getProjectDeps, pruneCrossLinkPositions } from './queries';
import type { CrossLink, ProjectItemDep } from './records';
import { nowLocalTimestamp } from './timestamp';

type LinkTable = 'project_item_deps' | 'cross_project_links';

/** The folders of both ends; fails with "Item not found" when either item is missing. */
async function foldersOf(from: number, to: number): Promise<[number, number]> {
  const db = await getDb();
  const folderOf = async (id: number) =>
    (await db.select<{ project_id: number }[]>('SELECT project_id FROM project_items WHERE id = ?', [id]))[0]?.project_id;
  const ends = [await folderOf(from), await folderOf(to)];
  if (ends[0] === undefined || ends[1] === undefined) throw new Error('Item not found');
  return ends as [number, number];
}

async function linkExists(table: LinkTable, from: number, to: number): Promise<boolean> {
  const db = await getDb();
  const rows = await db.select<unknown[]>(`SELECT 1 FROM ${table} WHERE from_item_id = ? AND to_item_id = ?`, [from, to]);
  return rows.length > 0;
}

/** Inserts the link; answers its row id (0 when none is reported). */
async function insertLink(table: LinkTable, from: number, to: number): Promise<number> {
  const db = await getDb();
  const { lastInsertId } = await db.execute(`INSERT INTO ${table} (from_item_id, to_item_id) VALUES (?, ?)`, [from, to]);
  return lastInsertId ?? 0;
}

async function deleteLink(table: LinkTable, from: number, to: number): Promise<boolean> {
  const db = await getDb();
  const { rowsAffected } = await db.execute(`DELETE FROM ${table} WHERE from_item_id = ? AND to_item_id = ?`, [from, to]);
  return rowsAffected > 0;
}

/**
 * Fails with the user's message unless `itemId` may depend on `dependencyId`:
 * two different items of one folder, and no cycle. The vault importer applies
 * the same rule to dependencies named in files.
 */
export async function assertDependencyAllowed(itemId: number, dependencyId: number): Promise<void> {
  if (itemId === dependencyId) throw new Error('An item cannot depend on itself');
  const [dependencyFolder, itemFolder] = await foldersOf(dependencyId, itemId);
  if (itemFolder !== dependencyFolder) throw new Error('Items must belong to the same project');
  if (wouldCreateCycle(await getProjectDeps(dependencyFolder), dependencyId, itemId)) {
    throw new Error('Dependency would create a cycle');
  }
}

/** Makes `itemId` depend on `dependencyId`: the edge runs from the dependency to the item. */
export async function addProjectDep(itemId: number, dependencyId: number): Promise<ProjectItemDep> {
  await assertDependencyAllowed(itemId, dependencyId);
  if (await linkExists('project_item_deps', dependencyId, itemId)) throw new Error('Dependency already exists');
  const id = await insertLink('project_item_deps', dependencyId, itemId);
  // The item's file lists the uids of the items it depends on.
  await writeThrough(() => exportItem(itemId), writeKeys.item(itemId));
  return { id, from_item_id: dependencyId, to_item_id: itemId };
}

export async function removeProjectDep(itemId: number, dependencyId: number): Promise<void> {
  if (!(await deleteLink('project_item_deps', dependencyId, itemId))) throw new Error('Dependency not found');
  await writeThrough(() => exportItem(itemId), writeKeys.item(itemId));
}

/** Links cards of two different folders; the opposite direction is a different link. */
export async function addCrossLink(fromId: number, toId: number): Promise<CrossLink> {
  if (fromId === toId) throw new Error('자기 자신과는 연결할 수 없습니다');
  const [fromFolder, toFolder] = await foldersOf(fromId, toId);
  if (fromFolder === toFolder) throw new Error('같은 폴더의 카드는 일반 연결을 사용하세요');
  if (await linkExists('cross_project_links', fromId, toId)) throw new Error('이미 연결되어 있습니다');
  const id = await insertLink('cross_project_links', fromId, toId);
  // The target's file lists the uids of the items linking to it.
  await writeThrough(() => exportItem(toId), writeKeys.item(toId));
  return { id, from_item_id: fromId, to_item_id: toId };
}

/** Removes the link, and the drawn positions of every card no link reaches any more. */
export async function removeCrossLink(fromId: number, toId: number): Promise<void> {
  if (!(await deleteLink('cross_project_links', fromId, toId))) throw new Error('연결을 찾을 수 없습니다');
  await pruneCrossLinkPositions();
  await writeThrough(() => exportItem(toId), writeKeys.item(toId));
}

/** Where a card of another folder is drawn on this folder's board. View state: no check, no vault file. */
export async function upsertCrossLinkPosition(projectId: number, itemId: number, x: number, y: number): Promise<void> {
  const db = await getDb();
  await db.execute(
    `INSERT INTO cross_link_positions (project_id, item_id, pos_x, pos_y, updated_at) VALUES (?, ?, ?, ?, ?)
     ON CONFLICT(project_id, item_id) DO UPDATE SET pos_x = excluded.pos_x, pos_y = excluded.pos_y,
       updated_at = excluded.updated_at`,
    [projectId, itemId, x, y, nowLocalTimestamp()],
  );
}
