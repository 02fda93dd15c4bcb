// A database for Node tests with the program's real schema
// (tests/support/schema.ts), behind the handle the page uses
// (page/platform/sql.ts): execute and select with "?" parameters, booleans
// bound as 1/0, failures as SQLite's message text. Each call opens a new
// in-memory database, so one test can hold several devices.
import BetterSqlite3 from 'better-sqlite3';
import { applySchema } from './schema';

export interface TestDatabase {
  execute(query: string, bindValues?: unknown[]): Promise<{ rowsAffected: number; lastInsertId: number | null }>;
  select<T>(query: string, bindValues?: unknown[]): Promise<T>;
  /** The underlying connection, for direct inspection. */
  raw: BetterSqlite3.Database;
}

const bind = (values: unknown[]) => values.map((value) => (typeof value === 'boolean' ? (value ? 1 : 0) : value));

export function openTestDatabase(): TestDatabase {
  const raw = new BetterSqlite3(':memory:');
  raw.pragma('foreign_keys = ON');
  applySchema(raw);
  const run = <T>(work: () => T): Promise<T> => {
    try {
      return Promise.resolve(work());
    } catch (error) {
      return Promise.reject((error as Error).message);
    }
  };
  return {
    raw,
    execute: (query, values = []) =>
      run(() => {
        const result = raw.prepare(query).run(...bind(values));
        return { rowsAffected: result.changes, lastInsertId: Number(result.lastInsertRowid) };
      }),
    select: <T>(query: string, values: unknown[] = []) =>
      run(() => {
        const statement = raw.prepare(query);
        return (statement.reader ? statement.all(...bind(values)) : (statement.run(...bind(values)), [])) as T;
      }),
  };
}
