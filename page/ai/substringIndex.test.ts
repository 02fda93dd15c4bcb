// The indexes narrow the LIKE search and never change its results: every
// search here is compared with a plain LIKE scan of the same database (the
// same items in the same order, cut at the same limit, ties in updated_at
// included), also after writes made once the indexes exist.
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import type { DateFilter } from './dateFilter';
import { getDb } from '../data/db';
import { likeSearchItems, rankedSearchItems } from './itemSearch';
import {
  forgetSubstringIndex,
  prepareSubstringIndex,
  scheduleSlices,
  stopSubstringIndex,
  substringIndexFilled,
} from './substringIndex';

const { shell, sql } = useSqlFacility();
const db = () => sql.database();

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * From now on, each slice of a fill waits for its turn until the test lets
 * it go (`step`), and the fills' clock stands still, so that every slice is
 * half as big again as the one before, up to its bound, on any machine.
 * `release` lets every slice go from then on.
 */
function steppedSlices() {
  const waiting: (() => void)[] = [];
  let asked: (() => void) | null = null;
  let free = false;
  scheduleSlices({
    turn: () =>
      free
        ? Promise.resolve()
        : new Promise<void>((go) => {
            waiting.push(go);
            asked?.();
          }),
    now: () => 0,
  });
  const never = new Promise<void>(() => undefined);
  /** Resolves once a slice asks for its turn after now, or `ended` settles. */
  const asks = (ended: Promise<unknown>) => Promise.race([new Promise<void>((resolve) => (asked = resolve)), ended.then(() => undefined)]);
  return {
    /** Resolves once a slice waits for its turn. */
    held: (): Promise<void> => (waiting.length > 0 ? Promise.resolve() : asks(never)),
    /** Lets the waiting slice go; resolves once the next one waits, or `ended` settles. */
    async step(ended: Promise<unknown> = never): Promise<void> {
      if (waiting.length === 0) await asks(never);
      const next = asks(ended);
      waiting.shift()!();
      await next;
    },
    release(): void {
      free = true;
      waiting.splice(0).forEach((go) => go());
    },
  };
}

// No slice of a fill outlives its test's database.
afterEach(async () => {
  scheduleSlices(null);
  await stopSubstringIndex();
});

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
  'memo 회의록v2',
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
  '록v2',
  '의록v',
  // Found nowhere: mixed, Hangul, a phrase of trigrams that each occur, two and one characters.
  'zzzz없음',
  '없는말',
  'for Budget',
  'z없',
  '헿',
];

// More than 400 trigrams begin with "wk": its two-character search walks the items instead.
const MANY_TRIGRAMS = Array.from({ length: 450 }, (_, i) => 'wk' + String.fromCharCode(0x4e00 + i)).join(' ');

function plainLike(text: string, limit: number, where = ''): number[] {
  const pattern = '%' + text.replace(/[\\%_]/g, (c) => '\\' + c) + '%';
  return (
    db()
      .prepare(
        `SELECT id FROM project_items WHERE (title LIKE ? ESCAPE '\\' OR content LIKE ? ESCAPE '\\')${where}
         ORDER BY updated_at DESC, id DESC LIMIT ?`,
      )
      .all(pattern, pattern, limit) as { id: number }[]
  ).map((row) => row.id);
}

async function indexed(text: string, limit: number, filter?: DateFilter): Promise<number[]> {
  return (await likeSearchItems(text, limit, filter)).map((row) => row.id);
}

beforeEach(() => {
  const folder = db().prepare("INSERT INTO projects (name) VALUES ('f')").run().lastInsertRowid;
  const insert = db().prepare('INSERT INTO project_items (project_id, title, content, updated_at) VALUES (?, ?, ?, ?)');
  // Three items share each updated_at, so the order of ties shows; both columns hold texts.
  const updated = (i: number) => `2024-01-0${1 + (i % 4)}T00:00:${String(Math.floor(i / 3)).padStart(2, '0')}`;
  TEXTS.forEach((text, i) => insert.run(folder, i % 2 ? text : '', i % 2 ? '' : text, updated(i)));
  TEXTS.forEach((text, i) => insert.run(folder, text, i % 3 ? 'plan' : '', updated(i + 1)));
  insert.run(folder, 'many', MANY_TRIGRAMS, updated(5));
  // Newer than all of them and more than a search checks before it asks the index; every 50th holds "plan".
  for (let i = 0; i < 320; i++) insert.run(folder, `filler ${i}`, i % 50 ? '' : 'plan', `2025-01-01T00:00:${String(i % 60).padStart(2, '0')}`);
});

const check = async () => {
  for (const query of [...QUERIES, 'wk', 'wk\u4e01']) {
    for (const limit of [1, 3, 1000]) {
      expect([query, limit, await indexed(query, limit)]).toEqual([query, limit, plainLike(query, limit)]);
    }
  }
};

test('the same items as a LIKE scan, for every kind of text', async () => {
  await check();
  // The index is in the connection's temp schema, not in the database file.
  expect(
    db().prepare("SELECT count(*) AS n FROM sqlite_temp_master WHERE name IN ('item_text_index', 'item_recency')").get(),
  ).toEqual({ n: 2 });
  expect(db().prepare("SELECT count(*) AS n FROM sqlite_master WHERE name LIKE 'item_text%'").get()).toEqual({ n: 0 });
});

test('a date filter narrows the same way', async () => {
  const filter: DateFilter = { field: 'updated', dateStart: '2024-01-02', dateEnd: '2024-01-03', hourStart: null, hourEnd: null, weekdays: null };
  for (const query of ['plan', '회의', 'b', '', 'wk', 'É']) {
    expect([query, await indexed(query, 4, filter)]).toEqual([
      query,
      plainLike(query, 4, " AND date(updated_at) >= '2024-01-02' AND date(updated_at) <= '2024-01-03'"),
    ]);
  }
});

test('writes after the index exists are followed', async () => {
  await prepareSubstringIndex();
  await prepareSubstringIndex();
  db().prepare("UPDATE project_items SET updated_at = '2030-01-01' WHERE title = 'x'").run();
  db().prepare("UPDATE project_items SET content = 'plan 회의 moved' WHERE content = '회의록 정리'").run();
  db().prepare("UPDATE project_items SET title = 'nothing' WHERE title = 'Budget PLAN for Q3'").run();
  db().prepare("DELETE FROM project_items WHERE content = '100% done'").run();
  db().prepare('UPDATE project_items SET id = 999 WHERE id = 2').run();
  db().prepare("INSERT INTO project_items (project_id, title, content) VALUES (1, 'new ab', '의견')").run();
  await check();
});

// Every trigram occurrence of an index, for comparing two of them.
function instances(index: string): unknown[] {
  db().exec(`CREATE VIRTUAL TABLE IF NOT EXISTS temp.${index}_instances USING fts5vocab(temp, ${index}, 'instance')`);
  return db().prepare(`SELECT term, doc, col, offset FROM temp.${index}_instances ORDER BY term, doc, col, offset`).all();
}

// More items than the recency index's first slice (2,000) takes, and so the substring index's seventh.
const BULK = 2100;

test('writes while the indexes fill are followed, and the filled indexes equal ones made from scratch', async () => {
  const insert = db().prepare("INSERT INTO project_items (project_id, title, content, updated_at) VALUES (1, ?, ?, '2024-06-01')");
  for (let i = 0; i < BULK; i++) insert.run(`bulk ${i}`, i % 7 ? 'plan 회의' : 'budget');
  const progress = (column: 'upto' | 'recency_upto') =>
    (db().prepare(`SELECT ${column} AS at FROM temp.item_text_progress`).get() as { at: number }).at;
  // Where items move up to, spaced so that new items (the highest id + 1) never take one.
  const UP = 1_000_000;
  // Writes just below, at and above a fill's progress: an update, a deletion, an item moved up out
  // of the filled part, the item moved up in the step before back down into the id just freed, and a new item.
  const writeAround = (at: number, step: number) => {
    db().prepare("UPDATE project_items SET content = 'moved plan 회의록', updated_at = '2031-01-01' WHERE id = ?").run(at);
    db().prepare('DELETE FROM project_items WHERE id = ?').run(at - 1);
    db().prepare("UPDATE project_items SET title = 'budget PLAN', id = ? WHERE id = ?").run(UP + 10 * step, at + 1);
    db().prepare("UPDATE project_items SET title = 'budget 회의록', updated_at = '2029-01-01', id = ? WHERE id = ?").run(at - 1, UP + 10 * (step - 1));
    insert.run(`new ${step}`, 'plan budget');
  };

  // The recency index is filled before any search uses it: writes between its slices.
  forgetSubstringIndex();
  const slices = steppedSlices();
  let step = 0;
  try {
    // Ahead of typing, as the search box asks for it.
    const prepared = prepareSubstringIndex();
    await slices.held();
    for (; progress('recency_upto') < Number.MAX_SAFE_INTEGER; step++) {
      writeAround(progress('recency_upto'), step);
      await slices.step();
    }
    expect(step).toBe(2);
    await prepared;
    const recency = db().prepare('SELECT id, updated_at FROM temp.item_recency ORDER BY id').all();
    expect(recency).toEqual(db().prepare('SELECT id, updated_at FROM project_items ORDER BY id').all());

    // The substring index fills while searches run: writes and searches between its slices (and its merges).
    const first = step;
    const filled = substringIndexFilled();
    for (; progress('upto') < Number.MAX_SAFE_INTEGER; step++) {
      writeAround(progress('upto'), step);
      for (const query of ['plan', '회의록', 'budget', 'b', 'bulk 2', 'zzzz없음']) {
        expect([step, query, await indexed(query, 50)]).toEqual([step, query, plainLike(query, 50)]);
      }
      await slices.step(filled);
    }
    expect(step - first).toBeGreaterThanOrEqual(7);
  } finally {
    slices.release();
  }
  await substringIndexFilled();
  db().exec("CREATE VIRTUAL TABLE temp.scratch USING fts5(title, content, tokenize = 'trigram', content = '')");
  db().exec("INSERT INTO temp.scratch (rowid, title, content) SELECT id, title || '  ', content || '  ' FROM project_items");
  expect(instances('item_text_index')).toEqual(instances('scratch'));
  // The index merges its segments by itself again, as the writes that follow add them.
  expect(db().prepare("SELECT v FROM temp.item_text_index_config WHERE k = 'automerge'").get()).toEqual({ v: 4 });
  await check();
});

test('a search that waits for the recency index has the rest of it filled at once', async () => {
  const insert = db().prepare("INSERT INTO project_items (project_id, title, content) VALUES (1, ?, 'plan')");
  for (let i = 0; i < BULK; i++) insert.run(`bulk ${i}`);
  forgetSubstringIndex();
  // The number of items each slice of the recency index asks for.
  const asked: unknown[] = [];
  const batch = shell.handle('plugin:sql|batch', (args, headers) => {
    const [first] = args.statements as { query: string; values: unknown[] }[];
    if (first?.query.includes('INTO temp.item_recency')) asked.push(first.values[0]);
    return batch!(args, headers);
  });
  const slices = steppedSlices();
  try {
    // Ahead of typing, as the search box asks; the search comes after its first slice.
    const prepared = prepareSubstringIndex();
    await slices.step();
    expect(asked).toEqual([2000]);
    const searched = indexed('plan', 1000);
    await slices.step();
    expect(await searched).toEqual(plainLike('plan', 1000));
    await prepared;
  } finally {
    slices.release();
    shell.handle('plugin:sql|batch', batch!);
  }
  expect(asked).toEqual([2000, Number.MAX_SAFE_INTEGER]);
});

test('no slice goes between calls that a view sends one after another', async () => {
  const insert = db().prepare("INSERT INTO project_items (project_id, title, content) VALUES (1, ?, 'plan')");
  // More than the substring index's first two slices take.
  for (let i = 0; i < 300; i++) insert.run(`bulk ${i}`);
  // A search makes the indexes on this test's connection and starts the fill, whose slices go in
  // the page's own turns.
  await indexed('plan', 1);
  const sent: string[] = [];
  // Each answer crosses the bridge in a task of its own, as in the program.
  const select = shell.handle('plugin:sql|select', async (args, headers) => {
    sent.push('select');
    await tick();
    return select!(args, headers);
  });
  const batch = shell.handle('plugin:sql|batch', (args, headers) => {
    sent.push('slice');
    return batch!(args, headers);
  });
  try {
    const database = await getDb();
    for (let i = 0; i < 20; i++) await database.select('SELECT count(*) FROM project_items WHERE content = ?', ['plan']);
    await substringIndexFilled();
  } finally {
    shell.handle('plugin:sql|select', select!);
    shell.handle('plugin:sql|batch', batch!);
  }
  expect(sent.slice(0, 20)).toEqual(Array(20).fill('select'));
  expect(sent.slice(20)).toContain('slice');
});

/** From now on, LIKE on the test's connection counts its checks (one per column of an item read), answering as before. */
function countLikes(): { readonly checks: number } {
  const counter = { checks: 0 };
  const literal = (char: string) => char.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const regex = (pattern: string, escape: string | undefined) => {
    const chars = [...pattern];
    let source = '';
    for (let at = 0; at < chars.length; at++) {
      const char = chars[at]!;
      if (char === escape) source += literal(chars[++at]!);
      else if (char === '%') source += '[^]*';
      else if (char === '_') source += '.';
      else source += /[a-z]/i.test(char) ? `[${char.toLowerCase()}${char.toUpperCase()}]` : literal(char);
    }
    return new RegExp(`^${source}$`, 'su');
  };
  db().function('like', { varargs: true, deterministic: true }, (pattern: unknown, text: unknown, escape?: unknown) => {
    counter.checks++;
    if (pattern === null || text === null) return null;
    return regex(String(pattern), escape as string | undefined).test(String(text)) ? 1 : 0;
  });
  return counter;
}

test('a text found nowhere is answered without reading an item once the index is filled', async () => {
  await prepareSubstringIndex();
  await substringIndexFilled();
  const likes = countLikes();
  for (const query of ['zzzz없음', '없는말', 'for Budget', 'z없', 'zz', '헿']) {
    const before = likes.checks;
    expect([query, await indexed(query, 30), likes.checks - before]).toEqual([query, [], 0]);
  }
  // The counter sees the items that a text found somewhere reads.
  expect(await indexed('budget', 30)).toEqual(plainLike('budget', 30));
  expect(likes.checks).toBeGreaterThan(0);
});

test('searches that find the indexes gone at once make them again once, and answer from them', async () => {
  await prepareSubstringIndex();
  await substringIndexFilled();
  // A connection opened anew: the same database file without the temp objects.
  await (await getDb()).close();
  sql.database();
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  try {
    // Several reads at once, each finding the indexes missing.
    const [ranked, ...found] = await Promise.all([rankedSearchItems('회의록 plan', 1000), ...['plan', 'b', 'zzzz없음'].map((query) => indexed(query, 30))]);
    expect(found).toEqual(['plan', 'b', 'zzzz없음'].map((query) => plainLike(query, 30)));
    // Each of its terms finds its 40 newest items.
    const terms = ['회의록 plan', '회의록', 'plan', '회의', '의록'];
    expect(ranked.map((hit) => hit.row.id).sort()).toEqual([...new Set(terms.flatMap((term) => plainLike(term, 40)))].sort());
    await substringIndexFilled();
    expect(warn).not.toHaveBeenCalled();
  } finally {
    warn.mockRestore();
  }
  expect(db().prepare("SELECT count(*) AS n FROM sqlite_temp_master WHERE name IN ('item_text_index', 'item_recency')").get()).toEqual({ n: 2 });
  await check();
});

test('an interrupted build is dropped and made again', async () => {
  db().exec("CREATE VIRTUAL TABLE temp.item_text_index USING fts5(title, content, tokenize = 'trigram', content = '')");
  db().exec('CREATE TABLE temp.item_recency (id INTEGER PRIMARY KEY, updated_at TEXT)');
  await check();
  await substringIndexFilled();
  expect(db().prepare('SELECT count(*) AS n FROM temp.item_text_terms').get()).not.toEqual({ n: 0 });
});
