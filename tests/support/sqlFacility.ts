// The shell's SQL facility for Vitest: "plugin:sql|load", "execute",
// "select", "batch" and "close" on a FakeShell, and the semantic index's
// "semantic_nearest" and "semantic_stale" (semanticIndex.ts), backed by
// better-sqlite3 on files in a temporary folder, with the program's schema
// applied (schema.ts). Page
// code (getDb, the data API, the vault and sync layers) then runs against a
// real SQLite exactly as in the program.
//
//   const { shell, sql } = useSqlFacility();   // fresh, migrated database per test
//   ... page code ...
//   sql.database().prepare('SELECT ...')       // arrange or inspect directly
//
// or, by hand: installSqlFacility(installFakeShell()) and sql.reset().
//
// Semantics kept from the native facility: values bind in order as null,
// whole numbers as INTEGER, other numbers as REAL, strings as TEXT and
// booleans as 1/0 (arrays are refused, objects but {staged: number}, a long
// value sent before in slices by "plugin:sql|stage", which goes with the call
// that names it); rows come back as objects
// keyed by column name; execute answers {rowsAffected, lastInsertId} (null
// when the connection never inserted) and drops rows a statement returns;
// foreign keys are on; failures reach the page as SQLite's message text.
// One difference: a call runs one statement here, while the native facility
// also runs a script of several (here that fails, with SQLite's complaint).
import BetterSqlite3 from 'better-sqlite3';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeEach } from 'vitest';
import { installFakeShell, type FakeShell } from './fakeShell';
import { applySchema } from './schema';
import { nearestItems, staleItems } from './semanticIndex';

export interface SqlFacilityOptions {
  /** Highest migration applied to a database when it is first opened; all by default. */
  migrateTo?: number;
}

export interface SqlFacility {
  /** The connection behind a loaded URL (default "sqlite:corvik-note.db"); opens it when needed. */
  database(url?: string): BetterSqlite3.Database;
  /** Replaces every database with a fresh, migrated one; URLs the page loaded stay loaded. */
  reset(): void;
  /** Closes every connection and removes the temporary folder. */
  dispose(): void;
}

function bindValue(value: unknown, position: number, staged?: (name: Record<string, unknown>) => string): unknown {
  if (value === null || value === undefined) return null;
  if (typeof value === 'boolean') return value ? 1n : 0n;
  if (typeof value === 'number') return Number.isInteger(value) && Math.abs(value) < 9.2e18 ? BigInt(value) : value;
  if (typeof value === 'string') return value;
  if (staged && typeof value === 'object' && !Array.isArray(value)) return staged(value as Record<string, unknown>);
  throw new Error(`bind value ${position} is an ${Array.isArray(value) ? 'array' : typeof value}; only null, numbers, strings and booleans bind`);
}

export function installSqlFacility(shell: FakeShell, options: SqlFacilityOptions = {}): SqlFacility {
  const root = mkdtempSync(join(tmpdir(), 'nilk-sql-'));
  let folder = mkdtempSync(join(root, 'db-'));
  const connections = new Map<string, BetterSqlite3.Database>();

  const open = (url: string) => {
    let db = connections.get(url);
    if (db) return db;
    if (!url.startsWith('sqlite:')) throw new Error(`unsupported database URL: ${url}`);
    db = new BetterSqlite3(join(folder, url.slice('sqlite:'.length)));
    db.pragma('foreign_keys = ON');
    db.pragma('synchronous = OFF'); // a test database need not survive a power cut
    applySchema(db, options.migrateTo);
    connections.set(url, db);
    return db;
  };

  const loaded = (args: Record<string, unknown>) => {
    const db = connections.get(args.db as string);
    if (!db) throw new Error(`database ${String(args.db)} is not loaded`);
    return db;
  };

  // Long values by database URL and number, each as its slices.
  const staging = new Map<string, Map<number, string[]>>();
  /** Runs `work` with a resolver of the staged values it names, which go when it ends. */
  const withStaged = <T>(url: unknown, work: (staged: (name: Record<string, unknown>) => string) => T): T => {
    const values = staging.get(url as string);
    const named = new Set<number>();
    try {
      return work((name) => {
        const text = values?.get(name.staged as number);
        if (Object.keys(name).length !== 1 || text === undefined) throw new Error(`no value is staged as ${String(name.staged)}`);
        named.add(name.staged as number);
        return text.join('');
      });
    } finally {
      for (const number of named) values?.delete(number);
    }
  };

  const prepare = (args: Record<string, unknown>, staged?: (name: Record<string, unknown>) => string) => {
    if (typeof args.query !== 'string') throw new Error('each statement needs a `query` string');
    const statement = loaded(args).prepare(args.query);
    const values = ((args.values as unknown[] | undefined) ?? []).map((value, index) => bindValue(value, index + 1, staged));
    return { statement, values };
  };

  shell.handle('plugin:sql|load', (args) => {
    open(args.db as string);
    return args.db;
  });
  // Runs one statement; counts changed rows only when the statement changed
  // something, as the native facility does (sqlite3_changes keeps older counts).
  const run = (args: Record<string, unknown>, staged?: (name: Record<string, unknown>) => string) => {
    const db = loaded(args);
    const { statement, values } = prepare(args, staged);
    const totalChanges = () => (db.prepare('SELECT total_changes() AS n').get() as { n: number }).n;
    const before = totalChanges();
    const rows = statement.reader ? (statement.all(...values) as unknown[]) : (statement.run(...values), []);
    const changed = totalChanges() !== before;
    const rowsAffected = changed ? (db.prepare('SELECT changes() AS n').get() as { n: number }).n : 0;
    const { id } = db.prepare('SELECT last_insert_rowid() AS id').get() as { id: number };
    return { rows, rowsAffected, lastInsertId: id === 0 ? null : id };
  };
  shell.handle('plugin:sql|execute', (args) =>
    withStaged(args.db, (staged) => {
      const { rowsAffected, lastInsertId } = run(args, staged);
      return { rowsAffected, lastInsertId };
    }),
  );
  shell.handle('plugin:sql|select', (args) => withStaged(args.db, (staged) => run(args, staged).rows));
  // In order, each statement by itself; a failure skips the rest of its group.
  shell.handle('plugin:sql|batch', (args) =>
    withStaged(args.db, (staged) => {
      const failed = new Set<unknown>();
      return (args.statements as Record<string, unknown>[]).map((statement) => {
        const group = statement.group ?? null;
        if (group !== null && failed.has(group)) return null;
        try {
          const { rowsAffected, lastInsertId } = run({ db: args.db, query: statement.query, values: statement.values }, staged);
          return { rowsAffected, lastInsertId };
        } catch (error) {
          if (group !== null) failed.add(group);
          return { error: error instanceof Error ? error.message : String(error) };
        }
      });
    }),
  );
  shell.handle('plugin:sql|stage', (args) => {
    loaded(args);
    const values = staging.get(args.db as string) ?? new Map<number, string[]>();
    staging.set(args.db as string, values);
    const number = args.value as number;
    if (args.start || !values.has(number)) values.set(number, []);
    values.get(number)!.push(args.text as string);
    return null;
  });
  shell.handle('plugin:sql|semantic_nearest', (args) => {
    const bytes = Buffer.from(args.vectorBase64 as string, 'base64');
    const vector = Array.from({ length: bytes.length / 8 }, (_, index) => bytes.readDoubleLE(index * 8));
    return nearestItems(loaded(args), vector, args.limit as number, args.minScore as number);
  });
  shell.handle('plugin:sql|semantic_stale', (args) => staleItems(loaded(args)));
  shell.handle('plugin:sql|close', (args) => {
    staging.delete(args.db as string);
    connections.get(args.db as string)?.close();
    return connections.delete(args.db as string);
  });

  const closeAll = () => {
    for (const db of connections.values()) db.close();
    connections.clear();
    staging.clear();
  };

  return {
    database: (url = 'sqlite:corvik-note.db') => open(url),
    reset() {
      // Databases the page loaded stay loaded, now fresh: a handle the page keeps goes on working.
      const urls = [...connections.keys()];
      closeAll();
      rmSync(folder, { recursive: true, force: true });
      folder = mkdtempSync(join(root, 'db-'));
      for (const url of urls) open(url);
    },
    dispose() {
      closeAll();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/**
 * For a test file: installs a fake shell with the SQL facility before its
 * tests, gives every test a fresh migrated database, and cleans up after.
 * Page modules that cache the handle (getDb) keep working across tests.
 */
export function useSqlFacility(options: SqlFacilityOptions = {}): { shell: FakeShell; sql: SqlFacility } {
  const shell = installFakeShell();
  const sql = installSqlFacility(shell, options);
  beforeEach(() => sql.reset());
  afterAll(() => {
    sql.dispose();
    shell.uninstall();
  });
  return { shell, sql };
}
