// The importer's SQL: one function per statement, values always bound,
// column names only from the fixed lists here. Reads answer rows; writes
// answer the statement, so that the importer can send a file's writes as one
// batch (each statement still commits by itself) and go on with the next
// file while they run; writes of item rows join with those of other files
// (rowStatements.ts).
import { getDb } from '../data/db';
import { CONTENT_FIELDS, type Row } from '../data/records';
import { toDbValue } from '../data/rows';
import type { Statement } from '../platform/sql';
import { insertShape, rowStatement, updateShape, type RowStatement } from './rowStatements';
import type { IndexEntityType, VaultIndexEntry } from './vaultIndex';

export type LinkKind = 'dep' | 'xlink';

const LINK_TABLES: Record<LinkKind, string> = { dep: 'project_item_deps', xlink: 'cross_project_links' };

/** The item columns an item file sets, with its folder and times. */
const ITEM_COLUMNS = new Set([
  'uid', 'project_id', 'kind', 'title', 'content', 'completed', 'hidden', 'favorite', 'summary', 'start_date', 'due_date',
  'sort_order', 'pos_x', 'pos_y', 'user_pos_x', 'user_pos_y', 'card_w', 'card_h', 'editor_w', 'editor_h',
  'created_at', 'updated_at', 'content_updated_at',
]);

/** The folder columns a folder file or a directory name sets. */
const FOLDER_COLUMNS = new Set([
  'uid', 'name', 'description', 'status', 'color', 'parent_id', 'sort_order', 'collapsed', 'default_card_w', 'default_card_h',
  'created_at', 'updated_at',
]);

function columnsOf(allowed: ReadonlySet<string>, fields: Row): string[] {
  const columns = Object.keys(fields);
  const stray = columns.find((column) => !allowed.has(column));
  if (stray !== undefined) throw new Error(`no such column: ${stray}`);
  return columns;
}

const asJson = (values: readonly unknown[]) => JSON.stringify(values);

async function select<T>(query: string, values: unknown[]): Promise<T[]> {
  const db = await getDb();
  return db.select<T[]>(query, values);
}

// --- reads ----------------------------------------------------------------------------

// What the importer decides an item by: its id, folder, title (its file's
// name) and time. Its body would cost the bridge a megabyte per thousand
// memos; whether the body changed is decided in the UPDATE (updateItem).
const ITEM_STATE = 'i.id, i.uid, i.project_id, i.title, i.updated_at';

/** Items of these uids as the importer decides by them (ITEM_STATE). */
export function selectItemsByUids(uids: readonly string[]): Promise<Row[]> {
  return select(`SELECT ${ITEM_STATE} FROM project_items i WHERE uid IN (SELECT value FROM json_each(?))`, [asJson(uids)]);
}

/** Items of these uids as the importer decides by them, each with whether links of each kind end at it. */
export function selectItemsWithIncomingLinks(uids: readonly string[]): Promise<(Row & Record<LinkKind, 0 | 1>)[]> {
  return select(
    `SELECT ${ITEM_STATE},
            EXISTS (SELECT 1 FROM ${LINK_TABLES.dep} l WHERE l.to_item_id = i.id) AS dep,
            EXISTS (SELECT 1 FROM ${LINK_TABLES.xlink} l WHERE l.to_item_id = i.id) AS xlink
     FROM project_items i WHERE uid IN (SELECT value FROM json_each(?))`,
    [asJson(uids)],
  );
}

export function selectFoldersByUids(uids: readonly string[]): Promise<Row[]> {
  return select('SELECT * FROM projects WHERE uid IN (SELECT value FROM json_each(?))', [asJson(uids)]);
}

/** Index rows at these paths, and those of these uids at any path. */
export function selectIndexRowsAtOrOf(rels: readonly string[], uids: readonly string[]): Promise<VaultIndexEntry[]> {
  return select('SELECT * FROM vault_index WHERE rel_path IN (SELECT value FROM json_each(?)) OR uid IN (SELECT value FROM json_each(?))', [
    asJson(rels),
    asJson(uids),
  ]);
}

/** Index rows of these uids, any path. */
export function selectIndexRowsOfUids(
  uids: readonly string[],
): Promise<{ rel_path: string; uid: string; entity_type: IndexEntityType; last_hash: string | null }[]> {
  return select('SELECT rel_path, uid, entity_type, last_hash FROM vault_index WHERE uid IN (SELECT value FROM json_each(?))', [
    asJson(uids),
  ]);
}

/** True when an item or a folder has this uid. */
export async function isUidTaken(uid: string): Promise<boolean> {
  const rows = await select('SELECT 1 FROM project_items WHERE uid = ? UNION ALL SELECT 1 FROM projects WHERE uid = ?', [uid, uid]);
  return rows.length > 0;
}

export async function selectItemId(uid: string): Promise<number | null> {
  return (await select<{ id: number }>('SELECT id FROM project_items WHERE uid = ?', [uid]))[0]?.id ?? null;
}

export async function selectFolderId(uid: string): Promise<number | null> {
  return (await select<{ id: number }>('SELECT id FROM projects WHERE uid = ?', [uid]))[0]?.id ?? null;
}

/** Every folder's id by uid. */
export function selectFolderIds(): Promise<{ id: number; uid: string }[]> {
  return select('SELECT id, uid FROM projects WHERE uid IS NOT NULL', []);
}

export async function selectFolderParent(folderId: number): Promise<number | null> {
  return (await select<{ parent_id: number | null }>('SELECT parent_id FROM projects WHERE id = ?', [folderId]))[0]?.parent_id ?? null;
}

export async function selectRowTimeByUid(table: 'project_items' | 'projects', uid: string): Promise<Row | null> {
  return (await select<Row>(`SELECT id, updated_at FROM ${table} WHERE uid = ?`, [uid]))[0] ?? null;
}

/** Every folder with an indexed folder file, and that file's path. */
export function selectIndexedFolders(): Promise<{ id: number; parent_id: number | null; rel_path: string }[]> {
  return select(
    `SELECT p.id, p.parent_id, v.rel_path FROM projects p
     JOIN vault_index v ON v.uid = p.uid AND v.entity_type = 'project' ORDER BY p.id`,
    [],
  );
}

/** Indexed item files of a uid and the hash each last held (a rename cut short may leave two). */
export function selectItemFiles(uid: string): Promise<{ rel_path: string; last_hash: string | null }[]> {
  return select("SELECT rel_path, last_hash FROM vault_index WHERE uid = ? AND entity_type = 'item'", [uid]);
}

// --- writes -----------------------------------------------------------------------------

function insertInto(table: 'project_items' | 'projects', allowed: ReadonlySet<string>, fields: Row): RowStatement {
  const columns = columnsOf(allowed, fields);
  return rowStatement(insertShape('INSERT', table, columns), `${table}:uid:${String(fields.uid)}`, columns.map((column) => toDbValue(fields[column])));
}

function updateWhere(
  table: 'project_items' | 'projects',
  allowed: ReadonlySet<string>,
  key: 'uid' | 'id',
  fields: Row,
  value: unknown,
  derive?: (columns: readonly string[]) => { column: string; expression: string },
): RowStatement {
  const columns = columnsOf(allowed, fields);
  return rowStatement(updateShape(table, columns, key, derive?.(columns)), `${table}:${key}:${String(value)}`, [
    ...columns.map((column) => toDbValue(fields[column])),
    value,
  ]);
}

export const insertItem = (fields: Row): Statement => insertInto('project_items', ITEM_COLUMNS, fields);

/**
 * `content_updated_at` moves to the new `updated_at` when the kind, title,
 * body or completion changes (compared as isContentChange compares them),
 * else stays; the row's own values decide, so the body never has to leave
 * the database.
 */
function contentUpdatedAt(columns: readonly string[]): { column: string; expression: string } {
  const changed = CONTENT_FIELDS.filter((field) => columns.includes(field)).map((field) =>
    field === 'completed'
      ? '(coalesce(project_items.completed, 0) != 0) IS NOT (coalesce(v.completed, 0) != 0)'
      : `coalesce(project_items.${field}, '') IS NOT coalesce(v.${field}, '')`,
  );
  const kept = 'coalesce(project_items.content_updated_at, project_items.updated_at)';
  return { column: 'content_updated_at', expression: changed.length === 0 ? kept : `CASE WHEN ${changed.join(' OR ')} THEN v.updated_at ELSE ${kept} END` };
}

/**
 * By uid: an item inserted earlier in the same batch has no id known to the
 * page yet. The fields carry `updated_at`; `content_updated_at` follows it
 * when the content changed (contentUpdatedAt).
 */
export const updateItem = (uid: string, fields: Row): Statement => updateWhere('project_items', ITEM_COLUMNS, 'uid', fields, uid, contentUpdatedAt);

export const insertFolder = (fields: Row): Statement => insertInto('projects', FOLDER_COLUMNS, fields);

export const updateFolder = (folderId: number, fields: Row): Statement => updateWhere('projects', FOLDER_COLUMNS, 'id', fields, folderId);

export function setFolderParent(folderId: number, parentId: number | null): Statement {
  return { query: 'UPDATE projects SET parent_id = ? WHERE id = ?', values: [parentId, folderId] };
}

/** Removes every link of the kind that ends at the item with this uid. */
export function deleteIncomingLinks(kind: LinkKind, itemUid: string): Statement {
  return {
    query: `DELETE FROM ${LINK_TABLES[kind]} WHERE to_item_id = (SELECT id FROM project_items WHERE uid = ?)`,
    values: [itemUid],
  };
}

/** Links the two items by uid, ignoring a link that exists. */
export function insertLink(kind: LinkKind, fromUid: string, toUid: string): Statement {
  return {
    query: `INSERT OR IGNORE INTO ${LINK_TABLES[kind]} (from_item_id, to_item_id)
            SELECT f.id, t.id FROM project_items f, project_items t WHERE f.uid = ? AND t.uid = ?`,
    values: [fromUid, toUid],
  };
}

export function deleteItem(uid: string): Statement {
  return { query: 'DELETE FROM project_items WHERE uid = ?', values: [uid] };
}

export function deleteFolder(uid: string): Statement {
  return { query: 'DELETE FROM projects WHERE uid = ?', values: [uid] };
}

export function deleteAttachment(id: string): Statement {
  return { query: 'DELETE FROM attachments WHERE id = ?', values: [id] };
}

export function deleteSearchCards(itemId: number): Statement {
  return { query: 'DELETE FROM project_item_search_cards WHERE item_id = ?', values: [itemId] };
}

export function insertSearchCard(itemId: number, card: { keyword: string; title: string; summary: string; query: string; sources: string; createdAt: string }): Statement {
  return {
    query: 'INSERT INTO project_item_search_cards (item_id, keyword, title, summary, query, sources, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
    values: [itemId, card.keyword, card.title, card.summary, card.query, card.sources, card.createdAt],
  };
}

/** The attachment row as a metadata file gives it, replacing any row of that id. */
export function replaceAttachment(values: readonly unknown[]): Statement {
  return {
    query: `INSERT OR REPLACE INTO attachments (id, item_id, original_name, mime, size_bytes, width, height, display_path,
              original_path, display_size_bytes, display_width, display_height, description, created_at)
            VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    values: [...values],
  };
}
