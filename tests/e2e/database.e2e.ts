// The database at start: created and migrated before the page's first query,
// left alone on the next start, upgraded from an older build's file, and
// refused (exit 101) when a recorded migration's text has changed; the data
// folder and the database files are the owner's alone, also when an older
// build left them open to others, and a vault elsewhere is left as it is; an
// outside tool reading the database while the program runs costs no commit.
import Sqlite from 'better-sqlite3';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { applySchema, migrationChecksum, migrationText } from '../support/schema';
import { dataDirOf, invokeInPage, launchApp, makeHome, programPidOf, runUntilExit, type RunningApp } from './harness';

const DB = 'sqlite:corvik-note.db';
const homes: string[] = [];
let running: RunningApp | undefined;

afterAll(async () => {
  await running?.stop();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

async function start(home?: string): Promise<RunningApp> {
  running = await launchApp({ home });
  if (!homes.includes(running.home)) homes.push(running.home);
  return running;
}

/** Prepares the database file of a fresh home before the program starts. */
function prepareDatabase(build: (db: Sqlite.Database) => void): string {
  const home = makeHome();
  mkdirSync(dataDirOf(home), { recursive: true });
  const db = new Sqlite(join(dataDirOf(home), 'corvik-note.db'));
  try {
    build(db);
  } finally {
    db.close();
  }
  homes.push(home);
  return home;
}

function modeOf(path: string): number {
  return statSync(path).mode & 0o7777;
}

async function select<T>(app: RunningApp, query: string, values: unknown[] = []): Promise<T> {
  const answer = await invokeInPage(app.page, 'plugin:sql|select', { db: DB, query, values });
  if (!answer.ok) throw new Error(String(answer.error));
  return answer.value as T;
}

describe('first and second start', () => {
  let home: string;
  let firstRows: unknown[];

  test('a fresh start creates the database at version 14 with foreign keys on and WAL', async () => {
    const app = await start();
    home = app.home;
    expect(await invokeInPage(app.page, 'plugin:sql|load', { db: DB })).toMatchObject({ ok: true, value: DB });
    firstRows = await select(app, 'SELECT version, description, installed_on, execution_time FROM _schema_migrations ORDER BY version');
    expect(firstRows).toHaveLength(14);
    expect(firstRows.map((row) => (row as { version: number }).version)).toEqual([...Array(14).keys()].map((i) => i + 1));
    expect(await select(app, 'PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
    expect(await select(app, 'PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }]);
    // No other account may read the memos: the data folder is the owner's, and so are the database and its journals.
    expect(modeOf(app.dataDir)).toBe(0o700);
    for (const file of ['corvik-note.db', 'corvik-note.db-wal', 'corvik-note.db-shm']) expect(modeOf(join(app.dataDir, file))).toBe(0o600);
  });

  test('statements bind the page values and answer as the page expects', async () => {
    const app = running!;
    const inserted = await invokeInPage(app.page, 'plugin:sql|execute', {
      db: DB,
      query: 'INSERT INTO projects (name, collapsed, color, sort_order) VALUES (?, ?, ?, ?)',
      values: ['할 일', true, null, 2.0],
    });
    expect(inserted).toMatchObject({ ok: true, value: { rowsAffected: 1, lastInsertId: 1 } });
    expect(await select(app, 'SELECT name, collapsed, color, typeof(sort_order) AS t FROM projects WHERE id = ?', [1])).toEqual([
      { name: '할 일', collapsed: 1, color: null, t: 'integer' },
    ]);
    const failed = await invokeInPage(app.page, 'plugin:sql|execute', {
      db: DB,
      query: 'INSERT INTO project_items (project_id) VALUES (?)',
      values: [99],
    });
    expect(failed).toMatchObject({ ok: false, error: 'FOREIGN KEY constraint failed', errorType: 'string' });
  });

  test('the second start applies nothing', async () => {
    await running!.stop();
    const app = await start(home);
    expect(await select(app, 'SELECT version, description, installed_on, execution_time FROM _schema_migrations ORDER BY version')).toEqual(
      firstRows,
    );
    expect(await select(app, 'SELECT name FROM projects')).toEqual([{ name: '할 일' }]);
    await app.stop();
  });
});

test('a database of an older build at version 7 is upgraded with unique uids, its files made private', async () => {
  const home = prepareDatabase((db) => {
    applySchema(db, 7);
    for (let folder = 1; folder <= 3; folder++) db.prepare('INSERT INTO projects (name) VALUES (?)').run(`폴더 ${folder}`);
    for (let item = 1; item <= 10; item++) {
      db.prepare('INSERT INTO project_items (project_id, title) VALUES (?, ?)').run((item % 3) + 1, `카드 ${item}`);
    }
  });
  // As an older build left them: readable by everyone, with a vault the user chose elsewhere.
  const dataDir = dataDirOf(home);
  chmodSync(dataDir, 0o755);
  chmodSync(join(dataDir, 'corvik-note.db'), 0o644);
  const vault = join(home, 'shared vault');
  mkdirSync(vault, { mode: 0o755 });
  chmodSync(vault, 0o755);
  writeFileSync(join(dataDir, 'vault.json'), JSON.stringify({ path: vault }));
  const app = await start(home);
  expect(modeOf(dataDir)).toBe(0o700);
  expect(modeOf(join(dataDir, 'corvik-note.db'))).toBe(0o600);
  expect(modeOf(vault)).toBe(0o755);
  const uids = await select<{ uid: string }[]>(app, 'SELECT uid FROM projects UNION ALL SELECT uid FROM project_items');
  expect(uids).toHaveLength(13);
  for (const { uid } of uids) expect(uid).toMatch(/^[0-9a-f]{16}$/);
  expect(new Set(uids.map((row) => row.uid)).size).toBe(13);
  expect(await select(app, 'SELECT count(*) AS n FROM _schema_migrations')).toEqual([{ n: 14 }]);
  await app.stop();
});

test('a recorded migration whose text has changed stops the start with exit code 101', async () => {
  const home = prepareDatabase((db) => {
    applySchema(db);
    // What a database written by a build with another text of migration 5 holds.
    const otherText = Buffer.concat([migrationText(5), Buffer.from('-- edited\r\n')]);
    db.prepare('UPDATE _schema_migrations SET checksum = ? WHERE version = 5').run(migrationChecksum(otherText));
  });
  const { code, output } = await runUntilExit({ home });
  expect(code).toBe(101);
  expect(output).toContain('sqlite:corvik-note.db: migration 5 was previously applied but has been modified');
});

// The sqlite3 shell, a backup script or a sync tool reading the database
// closes as the last connection unless the program's connections keep their
// locks, and then deletes the live WAL that the program goes on writing.
test('an outside read of the database while the program runs, then a kill: every committed row is there after the restart', async () => {
  const app = await start();
  await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  const database = join(app.dataDir, 'corvik-note.db');
  // A memo of over 12 MiB goes in slices, as the page stages long texts, within the cap on staged values.
  // 7 characters, 8 UTF-16 units, 16 bytes of UTF-8: slices of 128 Ki units never split the emoji.
  const repeats = 800_000;
  const longMemo = { chars: 7 * repeats, bytes: 16 * repeats };
  await app.page.evaluate(
    async (db, count) => {
      const text = '긴 메모 😀 '.repeat(count);
      const slice = 128 * 1024;
      for (let at = 0; at < text.length; at += slice) {
        await window.__NILK__!.invoke('plugin:sql|stage', { db, value: 900_001, text: text.slice(at, at + slice), start: at === 0 });
      }
      await window.__NILK__!.invoke('plugin:sql|execute', {
        db,
        query: "INSERT INTO app_settings (key, value) VALUES ('a long memo', ?)",
        values: [{ staged: 900_001 }],
      });
    },
    DB,
    repeats,
  );
  const commit = async (key: string) =>
    expect(
      await invokeInPage(app.page, 'plugin:sql|execute', { db: DB, query: 'INSERT INTO app_settings (key, value) VALUES (?, ?)', values: [key, 'kept'] }),
    ).toMatchObject({ ok: true });
  // A second connection of the program's own opens and closes beside the page's: the vault's change scan.
  expect(await invokeInPage(app.page, 'vault_scan_changes')).toMatchObject({ ok: true });
  await commit('before the outside read');
  expect(execFileSync('sqlite3', [database, 'PRAGMA integrity_check'], { encoding: 'utf8' })).toBe('ok\n');
  expect(existsSync(`${database}-wal`)).toBe(true);
  // Only in the WAL until a checkpoint: a kill now keeps it only if the WAL is still the live one.
  await commit('after the outside read');
  process.kill(programPidOf(app.home), 'SIGKILL');
  await app.exited;
  await app.stop();

  const again = await start(app.home);
  expect(await select(again, "SELECT key FROM app_settings WHERE value = 'kept' ORDER BY key")).toEqual([
    { key: 'after the outside read' },
    { key: 'before the outside read' },
  ]);
  expect(await select(again, "SELECT length(value) AS chars, length(CAST(value AS BLOB)) AS bytes FROM app_settings WHERE key = 'a long memo'")).toEqual([
    longMemo,
  ]);
  await again.stop();
});
