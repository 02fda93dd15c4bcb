// The `vault_index` table: which vault file stands for which row, and the
// state of the file last written or imported there. In steady state a
// (uid, entity type) pair names one row.
import { getDb } from '../data/db';
import { sha256Hex } from '../sync/bytes';
import { vaultWrite, type VaultFileMeta } from './commands';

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

export async function indexedPathOf(uid: string, type: IndexEntityType): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ rel_path: string }[]>(
    'SELECT rel_path FROM vault_index WHERE uid = ? AND entity_type = ? LIMIT 1',
    [uid, type],
  );
  return rows[0]?.rel_path ?? null;
}

export async function indexEntryAt(rel: string): Promise<VaultIndexEntry | null> {
  const db = await getDb();
  const rows = await db.select<VaultIndexEntry[]>('SELECT * FROM vault_index WHERE rel_path = ?', [rel]);
  return rows[0] ?? null;
}

export async function upsertVaultIndex(
  rel: string,
  uid: string,
  type: IndexEntityType,
  meta: Pick<VaultFileMeta, 'mtime_ms' | 'size'>,
  hash: string,
): Promise<void> {
  const db = await getDb();
  await db.execute(
    'INSERT OR REPLACE INTO vault_index (rel_path, uid, entity_type, mtime_ms, size, last_hash) VALUES (?, ?, ?, ?, ?, ?)',
    [rel, uid, type, meta.mtime_ms, meta.size, hash],
  );
}

/** A file found again with the text last applied: only its time and size are new. */
export async function touchVaultIndex(rel: string, meta: Pick<VaultFileMeta, 'mtime_ms' | 'size'>): Promise<void> {
  const db = await getDb();
  await db.execute('UPDATE vault_index SET mtime_ms = ?, size = ? WHERE rel_path = ?', [meta.mtime_ms, meta.size, rel]);
}

export async function deleteVaultIndex(rel: string): Promise<void> {
  const db = await getDb();
  await db.execute('DELETE FROM vault_index WHERE rel_path = ?', [rel]);
}

/** Deletes the rows of every path below the directory. */
export async function deleteVaultIndexUnder(dir: string): Promise<void> {
  const db = await getDb();
  // substr, not LIKE: "_" and "%" are ordinary characters in file names.
  await db.execute('DELETE FROM vault_index WHERE substr(rel_path, 1, length(?)) = ?', [`${dir}/`, `${dir}/`]);
}

/** Rows of the same uid and type at other paths go: the file at `keep` now stands for the row. */
export async function dropOtherIndexPaths(uid: string, type: IndexEntityType, keep: string): Promise<void> {
  const db = await getDb();
  await db.execute('DELETE FROM vault_index WHERE uid = ? AND entity_type = ? AND rel_path <> ?', [uid, type, keep]);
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

/** Writes the file and records what was written there. */
export async function writeIndexed(rel: string, uid: string, type: IndexEntityType, text: string): Promise<void> {
  const meta = await vaultWrite(rel, text);
  await upsertVaultIndex(rel, uid, type, meta, await sha256Hex(text));
}
