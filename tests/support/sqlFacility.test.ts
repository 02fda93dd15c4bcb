// The test facility must answer as the native one does, or page code tested
// on it could pass here and fail in the program.
import { expect, test } from 'vitest';
import { Database } from '../../page/platform/sql';
import { useSqlFacility } from './sqlFacility';

useSqlFacility();

test('values bind as the native facility binds them', async () => {
  const db = await Database.load('sqlite:corvik-note.db');
  const [row] = await db.select<Record<string, string>[]>('SELECT typeof(?) a, typeof(?) b, typeof(?) c, typeof(?) d, typeof(?) e, ? f', [
    3,
    1.5,
    true,
    'x',
    null,
    false,
  ]);
  expect(row).toEqual({ a: 'integer', b: 'real', c: 'integer', d: 'text', e: 'null', f: 0 });
  await expect(db.select('SELECT ?', [[1]])).rejects.toMatch(/bind value 1 is an array/);
});

test('execute counts only what the statement changed and names the last insert', async () => {
  const db = await Database.load('sqlite:corvik-note.db');
  expect(await db.execute("INSERT INTO projects (name) VALUES ('a')")).toEqual({ rowsAffected: 1, lastInsertId: 1 });
  expect(await db.execute('PRAGMA journal_mode = WAL')).toEqual({ rowsAffected: 0, lastInsertId: 1 });
  expect(await db.execute("UPDATE projects SET name = 'b' WHERE id = 99")).toEqual({ rowsAffected: 0, lastInsertId: 1 });
});

test('failures arrive as SQLite\'s text; a database the page never loaded is refused', async () => {
  const db = await Database.load('sqlite:corvik-note.db');
  await expect(db.execute('INSERT INTO project_items (project_id) VALUES (42)')).rejects.toBe('FOREIGN KEY constraint failed');
  await expect(
    window.__NILK__!.invoke('plugin:sql|select', { db: 'sqlite:other.db', query: 'SELECT 1', values: [] }),
  ).rejects.toBe('database sqlite:other.db is not loaded');
});

test('a batch runs its statements in order, each by itself: a failure keeps those before it and stops the rest', async () => {
  const db = await Database.load('sqlite:corvik-note.db');
  expect(
    await db.batch([
      { query: "INSERT INTO projects (name) VALUES ('a')", values: [] },
      { query: 'UPDATE projects SET name = ? WHERE id = ?', values: ['b', 1] },
    ]),
  ).toEqual([
    { rowsAffected: 1, lastInsertId: 1 },
    { rowsAffected: 1, lastInsertId: 1 },
  ]);
  await expect(
    db.batch([
      { query: "INSERT INTO projects (name) VALUES ('c')", values: [] },
      { query: 'INSERT INTO project_items (project_id) VALUES (?)', values: [42] },
      { query: "INSERT INTO projects (name) VALUES ('d')", values: [] },
    ]),
  ).rejects.toBe('FOREIGN KEY constraint failed');
  expect(await db.select('SELECT name FROM projects ORDER BY id')).toEqual([{ name: 'b' }, { name: 'c' }]);
});
