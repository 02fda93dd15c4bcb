// The `vault_index` table: which vault file stands for which row, and the
// state of the file last written or imported there. In steady state a
// (uid, entity type) pair names one row.
import { getDb } from '../data/db';
import type { Statement } from '../platform/sql';
import { sha256Hex } from '../text/bytes';
import { vaultWrite, type VaultFileMeta } from './commands';
import { insertShape, rowStatement, updateShape, type RowStatement } from './rowStatements';

export { sha256Hex };

export type IndexEntityType = 'item' | 'project' | 'card' | 'attachment' | 'tombstone';

/** A `vault_index` row. */
export interface VaultIndexEntry {
  rel_path: string;
  uid: string;
  entity_type: IndexEntityType;
  mtime_ms: number;
  size: number;
  last_hash: string | null;
}

/** A file the index holds for a row: its path and the hash of the text last written or imported there. */
export type IndexedFile = Pick<VaultIndexEntry, 'rel_path' | 'last_hash'>;

export async function indexedFileOf(uid: string, type: IndexEntityType): Promise<IndexedFile | null> {
  const db = await getDb();
  const rows = await db.select<IndexedFile[]>('SELECT rel_path, last_hash FROM vault_index WHERE uid = ? AND entity_type = ? LIMIT 1', [
    uid,
    type,
  ]);
  return rows[0] ?? null;
}

export async function indexedPathOf(uid: string, type: IndexEntityType): Promise<string | null> {
  return (await indexedFileOf(uid, type))?.rel_path ?? null;
}

// Each write also as a statement, for the importer's batches.

const UPSERT_INDEX = insertShape('INSERT OR REPLACE', 'vault_index', ['rel_path', 'uid', 'entity_type', 'mtime_ms', 'size', 'last_hash']);
const TOUCH_INDEX = updateShape('vault_index', ['mtime_ms', 'size'], 'rel_path');

export function upsertIndex(rel: string, uid: string, type: IndexEntityType, meta: Pick<VaultFileMeta, 'mtime_ms' | 'size'>, hash: string): RowStatement {
  return rowStatement(UPSERT_INDEX, `vault_index:${rel}`, [rel, uid, type, meta.mtime_ms, meta.size, hash]);
}

/** A file found again with the text last applied: only its time and size are new. */
export function touchIndex(rel: string, meta: Pick<VaultFileMeta, 'mtime_ms' | 'size'>): RowStatement {
  return rowStatement(TOUCH_INDEX, `vault_index:${rel}`, [meta.mtime_ms, meta.size, rel]);
}

export function deleteIndexRows(rels: readonly string[]): Statement {
  return { query: 'DELETE FROM vault_index WHERE rel_path IN (SELECT value FROM json_each(?))', values: [JSON.stringify(rels)] };
}

// Every path below a directory; substr, not LIKE: "_" and "%" are ordinary characters in file names.
const UNDER_DIR = 'substr(rel_path, 1, length(?)) = ?';
const underDir = (dir: string) => [`${dir}/`, `${dir}/`];

function deleteIndexUnder(dir: string): Statement {
  return { query: `DELETE FROM vault_index WHERE ${UNDER_DIR}`, values: underDir(dir) };
}

async function run({ query, values }: Statement): Promise<void> {
  const db = await getDb();
  await db.execute(query, values);
}

export async function deleteVaultIndex(rel: string): Promise<void> {
  const db = await getDb();
  await db.execute('DELETE FROM vault_index WHERE rel_path = ?', [rel]);
}

export function deleteVaultIndexUnder(dir: string): Promise<void> {
  return run(deleteIndexUnder(dir));
}

/** Every row at `from`, or below it, moves to the same place under `to`. */
export async function renameVaultIndexPrefix(from: string, to: string): Promise<void> {
  const db = await getDb();
  await db.execute(
    `UPDATE OR REPLACE vault_index SET rel_path = ? || substr(rel_path, length(?) + 1)
     WHERE rel_path = ? OR substr(rel_path, 1, length(?) + 1) = ?`,
    [to, from, from, from, `${from}/`],
  );
}

/** Writes the file and records what was written there; answers the text's hash. */
export async function writeIndexed(rel: string, uid: string, type: IndexEntityType, text: string): Promise<string> {
  const hash = await sha256Hex(text);
  const meta = await vaultWrite(rel, text, hash);
  await run(upsertIndex(rel, uid, type, meta, hash));
  return hash;
}

// --- many rows in one statement ------------------------------------------------------

/** Rows per multi-row statement: 6 values each stays far below SQLite's limit of bound values. */
const ROWS_PER_STATEMENT = 500;

/** The first indexed file of each uid of `type` among `uids`. */
export async function indexedFilesOf(uids: readonly string[], type: IndexEntityType): Promise<Map<string, IndexedFile>> {
  const db = await getDb();
  const rows = await db.select<(IndexedFile & { uid: string })[]>(
    'SELECT uid, rel_path, last_hash FROM vault_index WHERE entity_type = ? AND uid IN (SELECT value FROM json_each(?))',
    [type, JSON.stringify(uids)],
  );
  const files = new Map<string, IndexedFile>();
  for (const { uid, ...file } of rows) if (!files.has(uid)) files.set(uid, file);
  return files;
}

/** The index rows of every path below the directory. */
export async function indexEntriesUnder(dir: string): Promise<VaultIndexEntry[]> {
  const db = await getDb();
  return db.select<VaultIndexEntry[]>(`SELECT * FROM vault_index WHERE ${UNDER_DIR}`, underDir(dir));
}

/** The index rows of these paths, by path. */
export async function indexEntriesAt(rels: readonly string[]): Promise<Map<string, VaultIndexEntry>> {
  const db = await getDb();
  const rows = await db.select<VaultIndexEntry[]>('SELECT * FROM vault_index WHERE rel_path IN (SELECT value FROM json_each(?))', [
    JSON.stringify(rels),
  ]);
  return new Map(rows.map((row) => [row.rel_path, row]));
}

/** INSERT OR REPLACE of every row, a few hundred rows per statement, each statement committing by itself. */
export async function upsertVaultIndexMany(rows: readonly VaultIndexEntry[]): Promise<void> {
  const db = await getDb();
  const statements = [];
  for (let start = 0; start < rows.length; start += ROWS_PER_STATEMENT) {
    const part = rows.slice(start, start + ROWS_PER_STATEMENT);
    statements.push(UPSERT_INDEX.many(part.map((row) => [row.rel_path, row.uid, row.entity_type, row.mtime_ms, row.size, row.last_hash])));
  }
  await db.batch(statements);
}

export async function deleteVaultIndexMany(rels: readonly string[]): Promise<void> {
  if (rels.length > 0) await run(deleteIndexRows(rels));
}

/** Index rows of item uids that have more than one path (left by a rename cut short), by uid. */
export async function duplicateItemPaths(): Promise<Map<string, IndexedFile[]>> {
  const db = await getDb();
  const rows = await db.select<(IndexedFile & { uid: string })[]>(
    `SELECT uid, rel_path, last_hash FROM vault_index WHERE entity_type = 'item' AND uid IN
       (SELECT uid FROM vault_index WHERE entity_type = 'item' GROUP BY uid HAVING count(*) > 1)
     ORDER BY uid, rel_path`,
  );
  const paths = new Map<string, IndexedFile[]>();
  for (const { uid, ...file } of rows) paths.set(uid, [...(paths.get(uid) ?? []), file]);
  return paths;
}

/** Index rows of item and folder files whose row is gone. */
export async function selectOrphanIndexRows(): Promise<Pick<VaultIndexEntry, 'rel_path' | 'uid' | 'entity_type'>[]> {
  const db = await getDb();
  return db.select(
    `SELECT rel_path, uid, entity_type FROM vault_index v
     WHERE (entity_type = 'item' AND NOT EXISTS (SELECT 1 FROM project_items WHERE uid = v.uid))
        OR (entity_type = 'project' AND NOT EXISTS (SELECT 1 FROM projects WHERE uid = v.uid))
     ORDER BY rel_path`,
  );
}
