// Data API methods on items (`project_items`): memo and to-do cards.
import { deleteItemFiles, exportItem, queueItemExport, scheduleFolderSummary } from '../vault/lazyExport';
import { writeKeys, writeThrough } from '../vault/writeThrough';
import { newUid } from '../vault/uid';
import { getDb } from './db';
import type { ItemFields } from './fields';
import { collectConnectedItems } from './graph';
import { presentEntries, requireProject } from './projects';
import {
  getDepsTouching,
  getFolderItemRows,
  getFolderItemRowsById,
  getFolderPlacements,
  getItemRow,
  getProjectCrossLinks,
  getProjectDeps,
  placeholders,
  type OrderColumn,
} from './queries';
import { isContentChange, text, toProjectItem, type CrossLink, type ItemPlacement, type ProjectItem, type ProjectItemDep, type Row } from './records';
import { cleanPatch, insertRow, ITEM_NULLABLE_FIELDS, updateRow } from './rows';
import { nowLocalTimestamp, STAMP_UPDATED_AT } from './timestamp';
import { assertCalendarDates, assertDateOrder } from './validation';

/** A card of another folder that a cross link ties to the folder being shown. */
export interface ExternalItem {
  id: number;
  uid: string;
  project_id: number;
  project_name: string;
  kind: 'todo' | 'memo';
  title: string;
  content: string;
  completed: boolean;
}

/** Where a linked card of another folder is drawn on this folder's board. */
export interface CrossLinkPosition {
  item_id: number;
  pos_x: number;
  pos_y: number;
}

export interface ProjectContents {
  items: ProjectItem[];
  deps: ProjectItemDep[];
  cross_links: CrossLink[];
  external_items: ExternalItem[];
  cross_positions: CrossLinkPosition[];
  count: number;
}

export interface PositionEntry {
  item_id: number;
  pos_x: number;
  pos_y: number;
}

export const itemNotFound = (id: number) => new Error(`Item ${id} not found`);

async function requireItem(id: number): Promise<Row> {
  const row = await getItemRow(id);
  if (!row) throw itemNotFound(id);
  return row;
}

export async function getProjectItem(id: number): Promise<ProjectItem> {
  return toProjectItem(await requireItem(id));
}

/**
 * The folder's items (hidden ones included), its links, and the cards of
 * other folders those links reach.
 */
export async function getProjectItems(projectId: number): Promise<ProjectContents> {
  const { own, ...links } = await readFolder(projectId, getFolderItemRows(projectId));
  const items = own.map(toProjectItem);
  return { items, ...links, count: items.length };
}

/** The folder's links and the cards of other folders they reach. */
export type FolderLinks = Omit<ProjectContents, 'items' | 'count'>;

/** A folder's contents without its items' records: their placements only. */
export interface FolderOutline extends FolderLinks {
  placements: ItemPlacement[];
}

/**
 * What a board of the folder needs before it draws anything: every item's
 * placement (with the order fields named), the links and the cards of other
 * folders they reach. The items' records, with their bodies, are read with
 * `getFolderItems` as they are needed; a big folder's bodies are most of its
 * bytes.
 */
export async function getFolderOutline(projectId: number, orderColumns: readonly OrderColumn[]): Promise<FolderOutline> {
  const { own, ...links } = await readFolder(projectId, getFolderPlacements(projectId, orderColumns));
  return { placements: own, ...links };
}

/** The records of those of the items that still lie in the folder, in no particular order. */
export async function getFolderItems(projectId: number, ids: readonly number[]): Promise<ProjectItem[]> {
  if (ids.length === 0) return [];
  return (await getFolderItemRowsById(projectId, ids)).map(toProjectItem);
}

/**
 * The folder's own rows (read by `ownRows`), its links, and the cards of
 * other folders those links reach. The reads go out together rather than one
 * after another: the facility still runs them in order, but the board waits
 * for one round trip instead of four.
 */
async function readFolder<T extends { id?: unknown }>(
  projectId: number,
  ownRows: Promise<T[]>,
): Promise<FolderLinks & { own: T[] }> {
  const db = await getDb();
  const [, own, deps, crossLinks] = await Promise.all([requireProject(projectId), ownRows, getProjectDeps(projectId), getProjectCrossLinks(projectId)]);

  const ownIds = new Set(crossLinks.length > 0 ? own.map((row) => row.id as number) : []);
  const externalIds: number[] = [];
  for (const link of crossLinks) {
    for (const end of [link.from_item_id, link.to_item_id]) {
      if (!ownIds.has(end) && !externalIds.includes(end)) externalIds.push(end);
    }
  }

  let externalItems: ExternalItem[] = [];
  let crossPositions: CrossLinkPosition[] = [];
  if (externalIds.length > 0) {
    const list = placeholders(externalIds.length);
    let externalRows: Row[];
    [externalRows, crossPositions] = await Promise.all([
      db.select<Row[]>(
        `SELECT i.id, i.uid, i.project_id, p.name AS project_name, i.kind, i.title, i.content, i.completed
         FROM project_items i LEFT JOIN projects p ON p.id = i.project_id WHERE i.id IN (${list})`,
        externalIds,
      ),
      db.select<CrossLinkPosition[]>(
        `SELECT item_id, pos_x, pos_y FROM cross_link_positions WHERE project_id = ? AND item_id IN (${list})`,
        [projectId, ...externalIds],
      ),
    ]);
    externalItems = externalRows
      .map(toExternalItem)
      .sort((a, b) => externalIds.indexOf(a.id) - externalIds.indexOf(b.id));
  }
  return { own, deps, cross_links: crossLinks, external_items: externalItems, cross_positions: crossPositions };
}

function toExternalItem(row: Row): ExternalItem {
  return {
    id: row.id as number,
    uid: text(row.uid),
    project_id: row.project_id as number,
    project_name: text(row.project_name),
    kind: row.kind === 'todo' ? 'todo' : 'memo',
    title: text(row.title),
    content: text(row.content),
    completed: Boolean(row.completed),
  };
}

/** A card placed with `pos_x` and no `user_pos_x` takes that position as its user position too. */
export async function createProjectItem(projectId: number, data: ItemFields): Promise<ProjectItem> {
  await requireProject(projectId);
  assertCalendarDates(data);
  assertDateOrder(data.start_date, data.due_date);
  const now = nowLocalTimestamp();
  const row: Row = {
    uid: newUid(),
    project_id: projectId,
    updated_at: now,
    content_updated_at: now,
    ...presentEntries(data),
  };
  if ('pos_x' in row && !('user_pos_x' in row)) {
    row.user_pos_x = row.pos_x;
    row.user_pos_y = row.pos_y ?? null;
  }
  const id = await insertRow('project_items', row);
  const created = await getItemRow(id);
  if (!created) throw new Error('Failed to create item');
  await writeThrough(() => exportItem(id), writeKeys.item(id));
  scheduleFolderSummary(projectId);
  return toProjectItem(created);
}

/**
 * Null clears the nullable fields and is ignored elsewhere. Only a change of
 * kind, title, body or completion moves `content_updated_at`.
 */
export async function updateProjectItem(id: number, patch: ItemFields): Promise<ProjectItem> {
  const current = await requireItem(id);
  assertCalendarDates(patch, current);
  const given = (key: 'start_date' | 'due_date') => (patch[key] !== undefined ? patch[key] : current[key]);
  assertDateOrder(given('start_date'), given('due_date'));
  const cleaned = cleanPatch(patch as Row, ITEM_NULLABLE_FIELDS);
  if (Object.keys(cleaned).length > 0) {
    const now = nowLocalTimestamp();
    const changes: Row = { ...cleaned, updated_at: now };
    if (isContentChange(cleaned, current)) changes.content_updated_at = now;
    await updateRow('project_items', id, changes);
    await writeThrough(() => exportItem(id), writeKeys.item(id));
    scheduleFolderSummary(current.project_id as number);
  }
  return toProjectItem(await requireItem(id));
}

/**
 * Board positions of the folder's items; entries naming items of other
 * folders change nothing. Every entry's export is queued, changed or not.
 */
export async function updateProjectItemPositions(
  projectId: number,
  positions: readonly PositionEntry[],
  alsoUser = false,
): Promise<{ updated: number }> {
  await requireProject(projectId);
  const db = await getDb();
  let updated = 0;
  // Each card is stamped when its own statement runs: a resize that ran meanwhile holds a later time.
  for (const { item_id, pos_x, pos_y } of positions) {
    const now = nowLocalTimestamp();
    const result = alsoUser
      ? await db.execute(
          `UPDATE project_items SET pos_x = ?, pos_y = ?, user_pos_x = ?, user_pos_y = ?, ${STAMP_UPDATED_AT}
           WHERE id = ? AND project_id = ?`,
          [pos_x, pos_y, pos_x, pos_y, now, now, item_id, projectId],
        )
      : await db.execute(`UPDATE project_items SET pos_x = ?, pos_y = ?, ${STAMP_UPDATED_AT} WHERE id = ? AND project_id = ?`, [
          pos_x,
          pos_y,
          now,
          now,
          item_id,
          projectId,
        ]);
    updated += result.rowsAffected;
  }
  for (const { item_id } of positions) queueItemExport(item_id);
  return { updated };
}

/**
 * Moves the items, together with every item joined to them by dependencies,
 * into the target folder, so that no dependency spans two folders.
 */
export async function moveProjectItems(
  targetId: number,
  itemIds: readonly number[],
): Promise<{ moved_ids: number[]; count: number }> {
  await requireProject(targetId);
  for (const id of itemIds) await requireItem(id);
  const ids = await collectConnectedItems(itemIds, getDepsTouching);
  if (ids.length === 0) return { moved_ids: [], count: 0 };

  const db = await getDb();
  const list = placeholders(ids.length);
  const origins = await db.select<{ project_id: number }[]>(
    `SELECT DISTINCT project_id FROM project_items WHERE id IN (${list}) ORDER BY project_id`,
    ids,
  );
  const now = nowLocalTimestamp();
  const { rowsAffected } = await db.execute(`UPDATE project_items SET project_id = ?, ${STAMP_UPDATED_AT} WHERE id IN (${list})`, [
    targetId,
    now,
    now,
    ...ids,
  ]);
  for (const id of ids) await writeThrough(() => exportItem(id), writeKeys.item(id));
  scheduleFolderSummary(targetId);
  for (const { project_id } of origins) if (project_id !== targetId) scheduleFolderSummary(project_id);
  return { moved_ids: ids, count: rowsAffected };
}

/**
 * Deletes the item with its cross links and drawn positions; its dependencies
 * and search cards go with it through the foreign keys. The items it linked to
 * are exported again, since their lists of linking items change.
 */
export async function deleteProjectItem(id: number): Promise<void> {
  const db = await getDb();
  const [row] = await db.select<{ uid: string | null; project_id: number | null }[]>(
    'SELECT uid, project_id FROM project_items WHERE id = ?',
    [id],
  );
  const targets = await db.select<{ to_item_id: number }[]>(
    'SELECT to_item_id FROM cross_project_links WHERE from_item_id = ? ORDER BY id',
    [id],
  );
  await db.execute('DELETE FROM cross_project_links WHERE from_item_id = ? OR to_item_id = ?', [id, id]);
  await db.execute('DELETE FROM cross_link_positions WHERE item_id = ?', [id]);
  const { rowsAffected } = await db.execute('DELETE FROM project_items WHERE id = ?', [id]);
  if (rowsAffected === 0) throw itemNotFound(id);
  for (const { to_item_id } of targets) await writeThrough(() => exportItem(to_item_id), writeKeys.item(to_item_id));
  if (row?.uid) {
    const uid = row.uid;
    await writeThrough(() => deleteItemFiles(uid), writeKeys.deletedItem(uid));
  }
  if (row?.project_id !== null && row?.project_id !== undefined) scheduleFolderSummary(row.project_id);
}
