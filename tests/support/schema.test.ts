// The page tests' schema must be the program's: the migrator's bookkeeping
// table comes from the one file the program compiles in.
import BetterSqlite3 from 'better-sqlite3';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, test } from 'vitest';
import { applySchema, migrationIndex } from './schema';

test("the bookkeeping table is created from the program's own statement", () => {
  const db = new BetterSqlite3(':memory:');
  applySchema(db);
  const programs = readFileSync(resolve(import.meta.dirname, '../../src/shell/sql/migrationTable.sql'), 'utf8');
  const created = (db.prepare("SELECT sql FROM sqlite_master WHERE name = '_schema_migrations'").get() as { sql: string }).sql;
  // SQLite keeps the statement's text from CREATE on, without IF NOT EXISTS.
  expect(programs.replace('IF NOT EXISTS ', '')).toContain(created);
  expect(db.prepare('SELECT count(*) AS n FROM _schema_migrations').get()).toEqual({ n: migrationIndex.length });
  db.close();
});
