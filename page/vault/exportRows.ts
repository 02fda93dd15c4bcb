// The exporter's reads of the database: one function per statement, values
// always bound. Single rows for the write-through exports, and pages of rows
// with their links for the bulk export, so that 10,000 items cost a few
// dozen queries rather than ten round trips each.
import { getDb } from '../data/db';
import type { Row } from '../data/records';

/** The link tables whose sources an item file lists. */
export type LinkTable = 'project_item_deps' | 'cross_project_links';

/** One folder of a directory chain. */
export interface ChainFolder {
  id: number;
  uid: string;
  name: string | null;
  parent_id: number | null;
}

async function selectRows<T>(query: string, values: unknown[]): Promise<T[]> {
  const db = await getDb();
  return db.select<T[]>(query, values);
}

export async function selectItem(itemId: number): Promise<Row | null> {
  return (await selectRows<Row>('SELECT * FROM project_items WHERE id = ?', [itemId]))[0] ?? null;
}

export async function selectItemUid(itemId: number): Promise<string | null> {
  const rows = await selectRows<{ uid: string | null }>('SELECT uid FROM project_items WHERE id = ?', [itemId]);
  return rows[0]?.uid ?? null;
}

export async function selectFolder(folderId: number): Promise<Row | null> {
  return (await selectRows<Row>('SELECT * FROM projects WHERE id = ?', [folderId]))[0] ?? null;
}

/** The folder and its ancestors, the folder first, in one query. */
export function selectFolderChain(folderId: number): Promise<ChainFolder[]> {
  return selectRows<ChainFolder>(
    `WITH RECURSIVE chain(id, uid, name, parent_id, depth) AS (
       SELECT id, uid, name, parent_id, 0 FROM projects WHERE id = ?
       UNION ALL
       SELECT p.id, p.uid, p.name, p.parent_id, c.depth + 1 FROM projects p JOIN chain c ON p.id = c.parent_id
       WHERE c.depth < 1000)
     SELECT id, uid, name, parent_id FROM chain ORDER BY depth`,
    [folderId],
  );
}

/** Uids of the items whose links in `table` end at the item, in the order of the link rows. */
export async function selectSourceUids(table: LinkTable, itemId: number): Promise<string[]> {
  const rows = await selectRows<{ uid: string | null }>(
    `SELECT i.uid FROM ${table} l JOIN project_items i ON i.id = l.from_item_id WHERE l.to_item_id = ? ORDER BY l.id`,
    [itemId],
  );
  return rows.flatMap((row) => (row.uid ? [row.uid] : []));
}

export function selectSearchCards(itemId: number): Promise<Row[]> {
  return selectRows<Row>('SELECT * FROM project_item_search_cards WHERE item_id = ? ORDER BY id', [itemId]);
}

export async function selectAttachment(attachmentId: string): Promise<Row | null> {
  return (await selectRows<Row>('SELECT * FROM attachments WHERE id = ?', [attachmentId]))[0] ?? null;
}

// --- the bulk export ----------------------------------------------------------------

/** Every folder with the columns of its file and its place in the tree, in id order. */
export function selectAllFolders(): Promise<Row[]> {
  return selectRows<Row>('SELECT * FROM projects ORDER BY id', []);
}

/** Ids and uids of the next `limit` items after `afterId`, in id order. */
export function selectItemKeys(afterId: number, limit: number): Promise<{ id: number; uid: string | null }[]> {
  return selectRows('SELECT id, uid FROM project_items WHERE id > ? ORDER BY id LIMIT ?', [afterId, limit]);
}

/** Like `selectItemKeys`, for items whose uid has no indexed item file. */
export function selectUnindexedItemKeys(afterId: number, limit: number): Promise<{ id: number; uid: string | null }[]> {
  return selectRows(
    `SELECT id, uid FROM project_items WHERE id > ?
       AND uid NOT IN (SELECT uid FROM vault_index WHERE entity_type = 'item') ORDER BY id LIMIT ?`,
    [afterId, limit],
  );
}

// A row's `updated_at` (local time) as whole epoch milliseconds, beside its
// file's time; rounded, since the day fraction of julianday is off by a
// fraction of a millisecond.
const rowMs = (column: string) => `round((julianday(${column}, 'utc') - 2440587.5) * 86400000.0)`;

/**
 * Like `selectItemKeys`, for items whose row changed after their indexed
 * file was written: an export that a kill cut short or that failed.
 */
export function selectStaleItemKeys(afterId: number, limit: number): Promise<{ id: number; uid: string | null }[]> {
  return selectRows(
    `SELECT p.id, p.uid FROM project_items p JOIN vault_index v ON v.uid = p.uid AND v.entity_type = 'item'
     WHERE p.id > ? AND ${rowMs('p.updated_at')} > v.mtime_ms ORDER BY p.id LIMIT ?`,
    [afterId, limit],
  );
}

/** The folders whose row changed after their indexed folder file was written, with that file's path and hash. */
export function selectStaleFolders(): Promise<(Row & { rel_path: string; last_hash: string | null })[]> {
  return selectRows(
    `SELECT p.*, v.rel_path, v.last_hash FROM projects p JOIN vault_index v ON v.uid = p.uid AND v.entity_type = 'project'
     WHERE ${rowMs('p.updated_at')} > v.mtime_ms ORDER BY p.id`,
    [],
  );
}

/** The items with these ids, in id order. */
export function selectItemsByIds(ids: readonly number[]): Promise<Row[]> {
  return selectRows<Row>('SELECT * FROM project_items WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id', [
    JSON.stringify(ids),
  ]);
}

/** For links in `table` ending at any of these items: target id and source uid, in the order of the link rows. */
export function selectSourceUidsOf(table: LinkTable, ids: readonly number[]): Promise<{ item: number; uid: string | null }[]> {
  return selectRows(
    `SELECT l.to_item_id AS item, i.uid FROM ${table} l JOIN project_items i ON i.id = l.from_item_id
     WHERE l.to_item_id IN (SELECT value FROM json_each(?)) ORDER BY l.id`,
    [JSON.stringify(ids)],
  );
}
