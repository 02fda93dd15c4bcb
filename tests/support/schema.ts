// The program's schema for Node tests: applies the migration files of
// src/lib/migrations to a better-sqlite3 database exactly as the native
// runner does, bookkeeping rows included, so that a database prepared here is
// one the program accepts (or, tampered with, one it refuses). The
// bookkeeping table comes from the same file the program compiles in.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Database } from 'better-sqlite3';

const migrationsDir = resolve(import.meta.dirname, '../../src/lib/migrations');

/** The migrator's bookkeeping table, as src/shell/sql/migrationTable.sql creates it for the program. */
export const migrationTableSql = readFileSync(resolve(import.meta.dirname, '../../src/shell/sql/migrationTable.sql'), 'utf8');

export interface MigrationFile {
  version: number;
  description: string;
  file: string;
}

/** The migration list, in version order. */
export const migrationIndex: MigrationFile[] = JSON.parse(readFileSync(join(migrationsDir, 'index.json'), 'utf8'));

/** A migration's SQL text, byte for byte (CR LF line ends). */
export function migrationText(version: number): Buffer {
  const entry = migrationIndex.find((m) => m.version === version);
  if (!entry) throw new Error(`no migration ${version}`);
  return readFileSync(join(migrationsDir, entry.file));
}

/** The checksum the program records for a migration text. */
export function migrationChecksum(text: Buffer | string): Buffer {
  return createHash('sha384').update(text).digest();
}

/** Brings `db` to `upTo` (default: the last version) and records each step. */
export function applySchema(db: Database, upTo = migrationIndex.length): void {
  db.exec(migrationTableSql);
  const applied = new Set(
    (db.prepare('SELECT version FROM _schema_migrations').all() as { version: number }[]).map((row) => row.version),
  );
  const record = db.prepare(
    'INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) VALUES (?, ?, TRUE, ?, 0)',
  );
  for (const migration of migrationIndex) {
    if (migration.version > upTo || applied.has(migration.version)) continue;
    const text = migrationText(migration.version);
    db.transaction(() => {
      db.exec(text.toString('utf8'));
      record.run(migration.version, migration.description, migrationChecksum(text));
    })();
  }
}
