// Joined row writes against the one-at-a-time path on a real SQLite: the
// same rows, the same files failing, whatever the mix of files.
import { describe, expect, test } from 'vitest';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { getDb } from '../data/db';
import type { Statement } from '../platform/sql';
import { deleteIncomingLinks, insertItem, updateItem } from './importSql';
import { joinRowStatements, writeFileGroups } from './rowStatements';
import { touchIndex, upsertIndex } from './vaultIndex';

const { sql } = useSqlFacility();

const uid = (n: number) => n.toString(16).padStart(16, '0');
const TIME = '2026-03-01T09:00:00.000000';

function seed(): void {
  const db = sql.database();
  db.prepare("INSERT INTO projects (id, uid, name, created_at, updated_at) VALUES (1, ?, 'f', ?, ?)").run(uid(0xf0), TIME, TIME);
  for (let n = 1; n <= 6; n++) {
    db.prepare("INSERT INTO project_items (uid, project_id, kind, title, content, created_at, updated_at) VALUES (?, 1, 'memo', ?, '', ?, ?)").run(
      uid(n),
      `item ${n}`,
      TIME,
      TIME,
    );
    db.prepare("INSERT INTO vault_index (rel_path, uid, entity_type, mtime_ms, size, last_hash) VALUES (?, ?, 'item', 1, 1, 'old')").run(`notes/f/${n}.md`, uid(n));
  }
}

const fileOf = (n: number, text: string) => ({ mtime_ms: 1000 + n, size: text.length });

/** An existing item rewritten: its row, then its index row. */
const rewrite = (n: number, content: string, extra: Record<string, unknown> = {}): Statement[] => [
  updateItem(uid(n), { title: `title ${n}`, content, completed: n % 2, pos_x: n * 1.5, updated_at: TIME, ...extra }),
  upsertIndex(`notes/f/${n}.md`, uid(n), 'item', fileOf(n, content), `hash ${content}`),
];

/** A new item: its row (without times when `timeless`, which its table refuses), then its index row. */
const arrive = (n: number, timeless = false): Statement[] => [
  insertItem({ uid: uid(n), project_id: 1, kind: 'todo', title: `new ${n}`, content: `body ${n}`, created_at: timeless ? null : TIME, updated_at: TIME }),
  upsertIndex(`notes/f/${n}.md`, uid(n), 'item', fileOf(n, 'x'), `hash new ${n}`),
];

const touch = (n: number): Statement[] => [touchIndex(`notes/f/${n}.md`, { mtime_ms: 5000 + n, size: n })];

const tables = () =>
  Object.fromEntries(['project_items', 'vault_index'].map((table) => [table, sql.database().prepare(`SELECT * FROM ${table} ORDER BY rowid`).all()]));

/** The database and the failures after running the files joined, and after running them one statement at a time. */
async function bothWays(files: Statement[][]) {
  seed();
  const joined = await writeFileGroups(files);
  const joinedTables = tables();
  sql.reset();
  seed();
  const db = await getDb();
  // Each statement alone, in order; a file stops at its first failure.
  const alone = (await db.batchGroups(files)).map((failure) => failure?.error ?? null);
  return { joined: { failures: joined, tables: joinedTables }, alone: { failures: alone, tables: tables() } };
}

describe('writeFileGroups equals the one-at-a-time path', () => {
  test.each([
    ['rewritten items only', () => [rewrite(1, 'a'), rewrite(2, 'b'), rewrite(3, 'c'), rewrite(4, 'd')]],
    ['new items among them, one refused by its table', () => [arrive(10), arrive(11), arrive(12, true), arrive(13), rewrite(1, 'a'), rewrite(2, 'b')]],
    ['the same item twice: the later file wins', () => [rewrite(1, 'first'), rewrite(2, 'b'), rewrite(1, 'second'), rewrite(3, 'c')]],
    ['a new item arriving twice: the second is refused', () => [arrive(10), arrive(11), arrive(10), arrive(12)]],
    ['a statement that joins nothing between runs', () => [rewrite(1, 'a'), [deleteIncomingLinks('dep', uid(2)), ...rewrite(2, 'b')], rewrite(3, 'c'), rewrite(4, 'd')]],
    ['rewrites that keep their content among ones that change it', () => [rewrite(1, '', { title: 'item 1', completed: 0 }), rewrite(2, 'b'), rewrite(3, '', { title: 'item 3', completed: 0 }), rewrite(4, 'd')]],
    ['rewrites with other columns', () => [rewrite(1, 'a'), rewrite(2, 'b', { summary: 's' }), rewrite(3, 'c', { summary: null }), rewrite(4, 'd')]],
    ['touched index rows and a rewrite of a touched file', () => [touch(1), touch(2), touch(3), rewrite(3, 'c'), touch(4), touch(5)]],
    ['a rewrite into a folder that does not exist fails alone', () => [rewrite(1, 'a'), rewrite(2, 'b', { project_id: 99 }), rewrite(3, 'c')]],
  ])('%s', async (_name, files) => {
    const { joined, alone } = await bothWays(files());
    expect(joined).toEqual(alone);
  });

  test('a failure in the second statement of a joined run keeps the rows the first one wrote', async () => {
    // The index rows of files 2 and 3 cannot be written (no uid), after their item rows were.
    const broken = (n: number) => [rewrite(n, `t${n}`)[0]!, { ...upsertIndex(`notes/f/${n}.md`, uid(n), 'item', fileOf(n, ''), 'h'), values: [`notes/f/${n}.md`, null, 'item', 1, 1, 'h'] }];
    const { joined, alone } = await bothWays([rewrite(1, 'a'), broken(2), broken(3), rewrite(4, 'd')]);
    expect(joined).toEqual(alone);
    expect(alone.failures.map((failure) => failure !== null)).toEqual([false, true, true, false]);
  });
});

describe('joinRowStatements', () => {
  test('a thousand rewritten files become a few statements, with files in order', () => {
    const files = Array.from({ length: 1000 }, (_, n) => rewrite(n + 1, `text ${n}`));
    const joined = joinRowStatements(files);
    expect(joined.flatMap((group) => group.files)).toEqual(files.map((_, n) => n));
    expect(joined.reduce((count, group) => count + group.statements.length, 0)).toBeLessThan(40);
  });

  test('a run ends where a row repeats or the statements differ', () => {
    const files = [rewrite(1, 'a'), rewrite(2, 'b'), rewrite(1, 'c'), touch(5), touch(6), [deleteIncomingLinks('dep', uid(1))], rewrite(3, 'd')];
    expect(joinRowStatements(files).map((group) => group.files)).toEqual([[0, 1], [2], [3, 4], [5], [6]]);
  });
});
