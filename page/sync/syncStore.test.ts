// The engine's rows and cursor on the page's own database handle, over a
// real SQLite with the program's schema.
import { describe, expect, test } from 'vitest';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { getDb } from '../data/db';
import { sqlSyncStore } from './syncStore';

const { sql } = useSqlFacility();

function setup() {
  return { db: sql.database(), store: sqlSyncStore(getDb) };
}

describe('sync state rows', () => {
  test('a saved row reads back and replaces the earlier row of its path', async () => {
    const { store } = setup();
    await store.saveRow({ rel_path: 'notes/a.md', file_id: 'f1', last_synced_hash: 'h1', remote_updated_ms: 5, deleted: 0 });
    await store.saveRow({ rel_path: 'notes/a.md', file_id: 'f1', last_synced_hash: null, remote_updated_ms: 9, deleted: 1 });
    await store.saveRow({ rel_path: 'attachments/m/x.png', file_id: 'f2', last_synced_hash: 'bin:3', remote_updated_ms: 1, deleted: 0 });
    expect(await store.readRow('notes/a.md')).toEqual({ rel_path: 'notes/a.md', file_id: 'f1', last_synced_hash: null, remote_updated_ms: 9, deleted: 1 });
    expect(await store.readRow('notes/missing.md')).toBeUndefined();
    expect([...(await store.loadRows()).keys()].sort()).toEqual(['attachments/m/x.png', 'notes/a.md']);
  });

  test('many rows saved together are all stored, across statements, later ones replacing earlier ones of a path', async () => {
    const { store } = setup();
    const rows = Array.from({ length: 250 }, (_, i) => ({ rel_path: `notes/n${i}.md`, file_id: `f${i}`, last_synced_hash: `h${i}`, remote_updated_ms: i, deleted: 0 }));
    await store.saveRows([...rows, { ...rows[7]!, last_synced_hash: null, deleted: 1 }]);
    const stored = await store.loadRows();
    expect(stored.size).toBe(250);
    expect(stored.get('notes/n249.md')).toEqual(rows[249]);
    expect(stored.get('notes/n7.md')).toMatchObject({ last_synced_hash: null, deleted: 1 });
  });
});

describe('cursor', () => {
  test('is 0 when absent or unreadable, and is stored as decimal text with the UTC time', async () => {
    const { db, store } = setup();
    expect(await store.readCursor()).toBe(0);
    await store.writeCursor(42);
    await store.writeCursor(43);
    expect(await store.readCursor()).toBe(43);
    const row = db.prepare("SELECT value, updated_at FROM app_settings WHERE key = 'sync_cursor'").get() as Record<string, string>;
    expect(row.value).toBe('43');
    expect(row.updated_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    expect(Math.abs(Date.parse(`${row.updated_at.replace(' ', 'T')}Z`) - Date.now())).toBeLessThan(10_000);
    db.prepare("UPDATE app_settings SET value = 'x' WHERE key = 'sync_cursor'").run();
    expect(await store.readCursor()).toBe(0);
  });

  test('reset forgets every row and sets the cursor to 0', async () => {
    const { store } = setup();
    await store.saveRow({ rel_path: 'notes/a.md', file_id: 'f1', last_synced_hash: 'h', remote_updated_ms: 5, deleted: 0 });
    await store.writeCursor(7);
    await store.reset();
    expect((await store.loadRows()).size).toBe(0);
    expect(await store.readCursor()).toBe(0);
  });
});
