// Data API methods on links: dependencies inside a folder (English messages),
// cross-folder links and where their cards are drawn (Korean messages).
import { exportItem, writeThrough } from '../vault/export';
import { getDb } from './db';
import { wouldCreateCycle } from './graph';
import { getProjectDeps, pruneCrossLinkPositions } from './queries';
import type { CrossLink, ProjectItemDep } from './records';
import { nowLocalTimestamp } from './timestamp';

async function folderOf(itemId: number): Promise<number | undefined> {
  const db = await getDb();
  const [row] = await db.select<{ project_id: number }[]>('SELECT project_id FROM project_items WHERE id = ?', [itemId]);
  return row?.project_id;
}

async function linkExists(table: 'project_item_deps' | 'cross_project_links', from: number, to: number) {
  const db = await getDb();
  const rows = await db.select<unknown[]>(`SELECT 1 FROM ${table} WHERE from_item_id = ? AND to_item_id = ?`, [from, to]);
  return rows.length > 0;
}

/** Makes `itemId` depend on `dependencyId`: the edge runs from the dependency to the item. */
export async function addProjectDep(itemId: number, dependencyId: number): Promise<ProjectItemDep> {
  if (itemId === dependencyId) throw new Error('An item cannot depend on itself');
  const itemFolder = await folderOf(itemId);
  const dependencyFolder = await folderOf(dependencyId);
  if (itemFolder === undefined || dependencyFolder === undefined) throw new Error('Item not found');
  if (itemFolder !== dependencyFolder) throw new Error('Items must belong to the same project');
  if (wouldCreateCycle(await getProjectDeps(dependencyFolder), dependencyId, itemId)) {
    throw new Error('Dependency would create a cycle');
  }
  if (await linkExists('project_item_deps', dependencyId, itemId)) throw new Error('Dependency already exists');
  const db = await getDb();
  const { lastInsertId } = await db.execute('INSERT INTO project_item_deps (from_item_id, to_item_id) VALUES (?, ?)', [
    dependencyId,
    itemId,
  ]);
  // The item's file lists the uids of the items it depends on.
  await writeThrough(() => exportItem(itemId));
  return { id: lastInsertId ?? 0, from_item_id: dependencyId, to_item_id: itemId };
}

export async function removeProjectDep(itemId: number, dependencyId: number): Promise<void> {
  const db = await getDb();
  const { rowsAffected } = await db.execute('DELETE FROM project_item_deps WHERE from_item_id = ? AND to_item_id = ?', [
    dependencyId,
    itemId,
  ]);
  if (rowsAffected === 0) throw new Error('Dependency not found');
  await writeThrough(() => exportItem(itemId));
}

/** Links cards of two different folders; the opposite direction is a different link. */
export async function addCrossLink(fromId: number, toId: number): Promise<CrossLink> {
  if (fromId === toId) throw new Error('자기 자신과는 연결할 수 없습니다');
  const fromFolder = await folderOf(fromId);
  const toFolder = await folderOf(toId);
  if (fromFolder === undefined || toFolder === undefined) throw new Error('Item not found');
  if (fromFolder === toFolder) throw new Error('같은 폴더의 카드는 일반 연결을 사용하세요');
  if (await linkExists('cross_project_links', fromId, toId)) throw new Error('이미 연결되어 있습니다');
  const db = await getDb();
  const { lastInsertId } = await db.execute('INSERT INTO cross_project_links (from_item_id, to_item_id) VALUES (?, ?)', [
    fromId,
    toId,
  ]);
  // The target's file lists the uids of the items linking to it.
  await writeThrough(() => exportItem(toId));
  return { id: lastInsertId ?? 0, from_item_id: fromId, to_item_id: toId };
}

/** Removes the link, and the drawn positions of every card no link reaches any more. */
export async function removeCrossLink(fromId: number, toId: number): Promise<void> {
  const db = await getDb();
  const { rowsAffected } = await db.execute('DELETE FROM cross_project_links WHERE from_item_id = ? AND to_item_id = ?', [
    fromId,
    toId,
  ]);
  if (rowsAffected === 0) throw new Error('연결을 찾을 수 없습니다');
  await pruneCrossLinkPositions();
  await writeThrough(() => exportItem(toId));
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
