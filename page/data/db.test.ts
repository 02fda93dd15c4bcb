import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../tests/support/fakeShell';
import { installSqlFacility, type SqlFacility } from '../../tests/support/sqlFacility';

let shell: FakeShell;
let sql: SqlFacility;

// getDb keeps its promise for the life of the page: every test loads the module anew.
async function freshGetDb() {
  vi.resetModules();
  return (await import('./db')).getDb;
}

beforeEach(() => {
  shell = installFakeShell();
  sql = installSqlFacility(shell);
});
afterEach(() => {
  sql.dispose();
  shell.uninstall();
});

test('two calls before the first resolves share one load and one batch of both PRAGMAs', async () => {
  const getDb = await freshGetDb();
  const first = getDb();
  const second = getDb();
  expect(second).toBe(first);
  expect(await first).toBe(await second);
  expect(shell.calls).toEqual([
    { command: 'plugin:sql|load', args: { db: 'sqlite:corvik-note.db' } },
    {
      command: 'plugin:sql|batch',
      args: {
        db: 'sqlite:corvik-note.db',
        statements: [
          { query: 'PRAGMA foreign_keys = ON', values: [], group: 0 },
          { query: 'PRAGMA journal_mode = WAL', values: [], group: 0 },
        ],
      },
    },
  ]);
  expect(sql.database().pragma('journal_mode', { simple: true })).toBe('wal');
  expect(sql.database().pragma('foreign_keys', { simple: true })).toBe(1);
});

test('a failed open is kept: later calls fail the same way without trying again', async () => {
  shell.handle('plugin:sql|load', () => {
    throw new Error('unable to open database file');
  });
  const getDb = await freshGetDb();
  await expect(getDb()).rejects.toBe('unable to open database file');
  await expect(getDb()).rejects.toBe('unable to open database file');
  expect(shell.calls.filter((call) => call.command === 'plugin:sql|load')).toHaveLength(1);
});
