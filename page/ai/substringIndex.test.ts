// The substring index narrows the LIKE search and never changes its results:
// every search here is compared with a plain LIKE scan of the same database,
// also after writes made once the index exists.
import { beforeEach, expect, test } from 'vitest';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { likeSearchItems } from './itemSearch';
import { prepareSubstringIndex } from './substringIndex';

const { sql } = useSqlFacility();
const db = () => sql.database();

const TEXTS = [
  '회의록 정리',
  '주간 회의',
  'Budget PLAN for Q3',
  'budget',
  '100% done',
  '1000 items',
  'a_b c\\d',
  "it's \"quoted\"",
  '😀 emoji memo',
  '\u1112\u116C\u110B\u1174 NFD',
  'Éclair café',
  'x',
  'ab',
  '',
];
const QUERIES = [
  '회의',
  '회의록',
  '의',
  'plan',
  'PLAN for',
  'b',
  'ab',
  '100%',
  '%',
  '_',
  '\\',
  '"',
  "'",
  '😀',
  '\u1112\u116C',
  'é',
  'É',
  'CAFÉ',
  '  ',
  'x'.repeat(2000),
  'no such text',
  'q3',
  'zz',
];

function plainLike(text: string): number[] {
  const pattern = '%' + text.replace(/[\\%_]/g, (c) => '\\' + c) + '%';
  return (
    db()
      .prepare(
        "SELECT id FROM project_items WHERE title LIKE ? ESCAPE '\\' OR content LIKE ? ESCAPE '\\' ORDER BY updated_at DESC, id",
      )
      .all(pattern, pattern) as { id: number }[]
  ).map((row) => row.id);
}

async function indexed(text: string): Promise<number[]> {
  return (await likeSearchItems(text, 1000)).map((row) => row.id).sort((a, b) => a - b);
}

beforeEach(() => {
  const folder = db().prepare("INSERT INTO projects (name) VALUES ('f')").run().lastInsertRowid;
  const insert = db().prepare('INSERT INTO project_items (project_id, title, content, updated_at) VALUES (?, ?, ?, ?)');
  TEXTS.forEach((text, i) => insert.run(folder, i % 2 ? text : '', i % 2 ? '' : text, `2024-01-01T00:00:${String(i).padStart(2, '0')}`));
});

const check = async () => {
  for (const query of QUERIES) {
    expect([query, await indexed(query)]).toEqual([query, plainLike(query).sort((a, b) => a - b)]);
  }
};

test('the same items as a LIKE scan, for every kind of text', async () => {
  await check();
  // The index is in the connection's temp schema, not in the database file.
  expect(db().prepare("SELECT count(*) AS n FROM sqlite_temp_master WHERE name = 'item_text_index'").get()).toEqual({ n: 1 });
  expect(db().prepare("SELECT count(*) AS n FROM sqlite_master WHERE name LIKE 'item_text%'").get()).toEqual({ n: 0 });
});

test('writes after the index exists are followed', async () => {
  await prepareSubstringIndex();
  await prepareSubstringIndex();
  db().prepare("UPDATE project_items SET content = 'plan 회의 moved' WHERE content = '회의록 정리'").run();
  db().prepare("UPDATE project_items SET title = 'nothing' WHERE title = 'Budget PLAN for Q3'").run();
  db().prepare("DELETE FROM project_items WHERE content = '100% done'").run();
  db().prepare('UPDATE project_items SET id = 999 WHERE id = 2').run();
  db().prepare("INSERT INTO project_items (project_id, title, content) VALUES (1, 'new ab', '의견')").run();
  await check();
});

test('an interrupted build is dropped and made again', async () => {
  db().exec("CREATE VIRTUAL TABLE temp.item_text_index USING fts5(title, content, tokenize = 'trigram', content = '')");
  await check();
  expect(db().prepare('SELECT count(*) AS n FROM temp.item_text_terms').get()).not.toEqual({ n: 0 });
});
