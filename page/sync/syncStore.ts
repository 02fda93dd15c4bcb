// The engine's local state in the database: the `sync_state` rows (what was
// last agreed with the server, per vault path) and the `sync_cursor` setting.
// Nothing else of the database is touched by sync.
import type { SyncStateEntry } from './planSync';

/** The part of the shared database handle that sync uses. */
export interface SqlHandle {
  execute(query: string, bindValues?: unknown[]): Promise<unknown>;
  select<T>(query: string, bindValues?: unknown[]): Promise<T>;
}

export interface SyncStore {
  loadRows(): Promise<Map<string, SyncStateEntry>>;
  readRow(rel: string): Promise<SyncStateEntry | undefined>;
  saveRow(row: SyncStateEntry): Promise<void>;
  /** Several rows in one statement (one commit). */
  saveRows(rows: SyncStateEntry[]): Promise<void>;
  /** The seq up to which remote changes were applied; 0 when none. */
  readCursor(): Promise<number>;
  writeCursor(seq: number): Promise<void>;
  /** Forgets every agreement and the cursor. */
  reset(): Promise<void>;
}

const COLUMNS = 'rel_path, file_id, last_synced_hash, remote_updated_ms, deleted';
/** Rows per statement: 500 bound values, far below SQLite's limit. */
const ROWS_PER_STATEMENT = 100;

const valuesOf = (row: SyncStateEntry) => [row.rel_path, row.file_id, row.last_synced_hash, row.remote_updated_ms, row.deleted];

export function sqlSyncStore(db: () => Promise<SqlHandle>): SyncStore {
  const store: SyncStore = {
    async loadRows() {
      const rows = await (await db()).select<SyncStateEntry[]>(`SELECT ${COLUMNS} FROM sync_state`);
      return new Map(rows.map((row) => [row.rel_path, row]));
    },
    async readRow(rel) {
      const rows = await (await db()).select<SyncStateEntry[]>(`SELECT ${COLUMNS} FROM sync_state WHERE rel_path = ?`, [rel]);
      return rows[0];
    },
    async saveRow(row) {
      await store.saveRows([row]);
    },
    async saveRows(rows) {
      const handle = await db();
      for (let start = 0; start < rows.length; start += ROWS_PER_STATEMENT) {
        const part = rows.slice(start, start + ROWS_PER_STATEMENT);
        await handle.execute(
          `INSERT OR REPLACE INTO sync_state (${COLUMNS}) VALUES ${part.map(() => '(?, ?, ?, ?, ?)').join(', ')}`,
          part.flatMap(valuesOf),
        );
      }
    },
    async readCursor() {
      const rows = await (await db()).select<{ value: string }[]>("SELECT value FROM app_settings WHERE key = 'sync_cursor'");
      const cursor = Number(rows[0]?.value);
      return Number.isSafeInteger(cursor) && cursor > 0 ? cursor : 0;
    },
    async writeCursor(seq) {
      await (await db()).execute(
        `INSERT INTO app_settings (key, value, updated_at) VALUES ('sync_cursor', ?, datetime('now'))
         ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`,
        [String(seq)],
      );
    },
    async reset() {
      const handle = await db();
      await handle.execute('DELETE FROM sync_state');
      await store.writeCursor(0);
    },
  };
  return store;
}
