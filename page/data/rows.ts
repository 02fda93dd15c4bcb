// Generic row writers for folders and items, and the patch cleaning before them.
// Column names come only from the fixed lists below, never from a caller's keys.
import { getDb } from './db';
import type { Row } from './records';
import { STAMP_UPDATED_AT } from './timestamp';

/** Folder fields a patch may set to null. */
export const PROJECT_NULLABLE_FIELDS: ReadonlySet<string> = new Set([
  'description',
  'color',
  'parent_id',
  'default_card_w',
  'default_card_h',
]);

/** Item fields a patch may set to null. */
export const ITEM_NULLABLE_FIELDS: ReadonlySet<string> = new Set([
  'start_date',
  'due_date',
  'card_w',
  'card_h',
  'editor_w',
  'editor_h',
]);

const TABLE_COLUMNS = {
  projects: new Set([
    'id', 'name', 'description', 'status', 'color', 'parent_id', 'sort_order', 'collapsed',
    'created_at', 'updated_at', 'default_card_w', 'default_card_h', 'uid',
  ]),
  project_items: new Set([
    'id', 'project_id', 'kind', 'title', 'content', 'completed', 'hidden', 'summary', 'start_date',
    'due_date', 'sort_order', 'pos_x', 'pos_y', 'user_pos_x', 'user_pos_y', 'created_at', 'updated_at',
    'card_w', 'card_h', 'editor_w', 'editor_h', 'uid', 'favorite', 'content_updated_at',
  ]),
};

/** A table written through `insertRow` and `updateRow`. */
export type WritableTable = keyof typeof TABLE_COLUMNS;

/** Booleans as 1/0; every other value unchanged. */
export function toDbValue(value: unknown): unknown {
  if (value === true) return 1;
  if (value === false) return 0;
  return value;
}

/** The patch without undefined entries, and without null entries except for the nullable fields. */
export function cleanPatch(patch: Row, nullable: ReadonlySet<string>): Row {
  const cleaned: Row = {};
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) continue;
    if (value === null && !nullable.has(key)) continue;
    cleaned[key] = value;
  }
  return cleaned;
}

// An unknown key fails with the text SQLite itself gives for it.
function columnsOf(table: WritableTable, object: Row, unknown: (key: string) => string): string[] {
  const columns = Object.keys(object);
  const stray = columns.find((key) => !TABLE_COLUMNS[table].has(key));
  if (stray !== undefined) throw new Error(unknown(stray));
  return columns;
}

/** Inserts one row with the object's keys as columns; answers the new row id (0 when none is reported). */
export async function insertRow(table: WritableTable, object: Row): Promise<number> {
  const columns = columnsOf(table, object, (key) => `table ${table} has no column named ${key}`);
  const db = await getDb();
  const result = await db.execute(
    `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    columns.map((column) => toDbValue(object[column])),
  );
  return result.lastInsertId ?? 0;
}

/** Sets the object's keys on the row with this id (`updated_at` only ever moves on). The object must not be empty. */
export async function updateRow(table: WritableTable, id: number, object: Row): Promise<void> {
  const columns = columnsOf(table, object, (key) => `no such column: ${key}`);
  const db = await getDb();
  const terms = columns.map((column) => (column === 'updated_at' ? STAMP_UPDATED_AT : `${column} = ?`));
  const values = columns.flatMap((column) => {
    const value = toDbValue(object[column]);
    return column === 'updated_at' ? [value, value] : [value];
  });
  await db.execute(`UPDATE ${table} SET ${terms.join(', ')} WHERE id = ?`, [...values, id]);
}
