// Two indexes that let the LIKE searches read only the items that can hold
// the text, newest first, instead of every item:
//
// 1. They live in the temp schema of the page's one database connection: the
//    database file keeps exactly its migrated schema. Temp triggers on
//    project_items keep them current for every write on that connection (data
//    API, vault import, sync all write through it).
// 2. The substring index holds each text with two blanks appended, so every
//    one- and two-character piece of it begins an indexed trigram; texts of
//    three or more characters are looked up as a phrase, shorter ones through
//    the trigrams they begin.
// 3. Both are filled in slices of items by id, each slice one call of its
//    own, sized to take about SLICE_MS, and sent only while the page has no
//    other call waiting for the database: at 50,000 memos a fill takes
//    seconds, and a call made meanwhile waits for one slice at most. First
//    the recency index (quick), then the substring index. The progress row
//    holds the highest id filled into each (past every id once done).
//    While the substring index fills, its own merging of the segments that
//    each write adds is off: one merge step, triggered by some insert,
//    would rewrite dozens of pages per level at once (50-110 ms at 50,000
//    memos on a busy machine). Merges run instead as slices of their own,
//    a number of pages at a time, after each slice of items, until none is
//    due.
// 4. The recency index holds each item's updated_at, so that a search walks
//    the items newest first and stops at its limit: a common text is answered
//    after a few dozen items, a rare one after its few candidates. Its
//    triggers write every item: a slice replaces the rows of its items with
//    what they hold now, so one that a trigger wrote first comes out the same.
//    The searches use the indexes once it holds every item.
// 5. The substring index's triggers write only the items at or below its
//    progress, and each slice moves the progress in the same call as it
//    fills, so the items at or below it are indexed exactly as they are now
//    and the items above it not at all. A search treats every item above the
//    progress as a candidate: it answers rightly while the fill runs, only
//    slower.
// 6. The substring index only narrows: every candidate is checked again with
//    the search's own LIKE, so results are exactly those of a LIKE scan. A
//    filled index without a candidate proves that nothing holds the text:
//    that search answers without reading an item.
import { getDb } from '../data/db';
import { sqlIdle, type Statement } from '../platform/sql';
import { escapeLike } from './searchText';

const INDEX = 'item_text_index';
const TERMS = 'item_text_terms';
const RECENCY = 'item_recency';
const PROGRESS = 'item_text_progress';
// The progress once every item is filled: above any id.
const FILLED = Number.MAX_SAFE_INTEGER;
const UPTO = `(SELECT upto FROM temp.${PROGRESS})`;
const RECENCY_UPTO = `(SELECT recency_upto FROM temp.${PROGRESS})`;
// The index's own merging as its engine does it by default, and off.
const AUTOMERGE = { on: 4, off: 0 };
// Beyond this many trigrams, a two-character text is cheaper to walk for than to look up.
const MAX_PREFIX_TERMS = 400;
// How many of the newest items a search checks before it asks the substring index.
const QUICK_WALK = 200;
// The fills' slices: sized so that one takes about this long (growing at
// most by half from one to the next), within these bounds.
const SLICE_MS = 15;
const TEXT_SLICE_ITEMS = { first: 100, least: 20, most: 5000 };
const RECENCY_SLICE_ITEMS = { first: 2000, least: 100, most: 50_000 };
// A merge that finds little to do ends early and so quickly: its bound is what a full one may take.
const MERGE_SLICE_PAGES = { first: 64, least: 16, most: 256 };

const PADDED = (row: 'new' | 'old') => `${row}.title || '  ', ${row}.content || '  '`;

// Shared by every preparation meanwhile, also across a forgetting: one that
// fails leaves the indexes to be made again.
let creating: Promise<void> | null = null;
// Set once the indexes exist on the connection; a query that then finds them
// missing (a connection opened anew) clears it through `forgetSubstringIndex`.
let ready = false;
let filling: Promise<void> | null = null;

// The terms view is made last, so its presence means every object exists;
// anything left of an interrupted creation is dropped and made again. One
// call: every statement is quick, as no item is read yet.
async function createIndex(): Promise<void> {
  const db = await getDb();
  const [complete] = await db.select<unknown[]>("SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?", [TERMS]);
  if (complete) return;
  const statements: string[] = [];
  for (const table of [INDEX, RECENCY]) {
    for (const suffix of ['insert', 'delete', 'update']) statements.push(`DROP TRIGGER IF EXISTS temp.${table}_${suffix}`);
    statements.push(`DROP TABLE IF EXISTS temp.${table}`);
  }
  statements.push(
    `DROP TABLE IF EXISTS temp.${PROGRESS}`,
    // `changes`: the connection's count of changed rows before a merge slice (mergeSlice).
    `CREATE TABLE temp.${PROGRESS} (upto INTEGER NOT NULL, recency_upto INTEGER NOT NULL, changes INTEGER NOT NULL DEFAULT 0)`,
    `INSERT INTO temp.${PROGRESS} (upto, recency_upto) SELECT coalesce(min(id), 1) - 1, coalesce(min(id), 1) - 1 FROM main.project_items`,
    `CREATE VIRTUAL TABLE temp.${INDEX} USING fts5(title, content, tokenize = 'trigram', content = '')`,
    `INSERT INTO temp.${INDEX} (${INDEX}, rank) VALUES ('automerge', ${AUTOMERGE.off})`,
    `CREATE TEMP TRIGGER ${INDEX}_insert AFTER INSERT ON main.project_items WHEN new.id <= ${UPTO} BEGIN
       INSERT INTO ${INDEX} (rowid, title, content) VALUES (new.id, ${PADDED('new')});
     END`,
    `CREATE TEMP TRIGGER ${INDEX}_delete AFTER DELETE ON main.project_items WHEN old.id <= ${UPTO} BEGIN
       INSERT INTO ${INDEX} (${INDEX}, rowid, title, content) VALUES ('delete', old.id, ${PADDED('old')});
     END`,
    `CREATE TEMP TRIGGER ${INDEX}_update AFTER UPDATE OF id, title, content ON main.project_items BEGIN
       INSERT INTO ${INDEX} (${INDEX}, rowid, title, content) SELECT 'delete', old.id, ${PADDED('old')} WHERE old.id <= ${UPTO};
       INSERT INTO ${INDEX} (rowid, title, content) SELECT new.id, ${PADDED('new')} WHERE new.id <= ${UPTO};
     END`,
    // Its index walks (updated_at, id) backwards: exactly the order of the searches.
    `CREATE TABLE temp.${RECENCY} (id INTEGER PRIMARY KEY, updated_at TEXT)`,
    `CREATE INDEX temp.${RECENCY}_order ON ${RECENCY} (updated_at)`,
    `CREATE TEMP TRIGGER ${RECENCY}_insert AFTER INSERT ON main.project_items BEGIN
       INSERT OR REPLACE INTO ${RECENCY} (id, updated_at) VALUES (new.id, new.updated_at);
     END`,
    `CREATE TEMP TRIGGER ${RECENCY}_delete AFTER DELETE ON main.project_items BEGIN
       DELETE FROM ${RECENCY} WHERE id = old.id;
     END`,
    `CREATE TEMP TRIGGER ${RECENCY}_update AFTER UPDATE OF id, updated_at ON main.project_items BEGIN
       DELETE FROM ${RECENCY} WHERE id = old.id;
       INSERT OR REPLACE INTO ${RECENCY} (id, updated_at) VALUES (new.id, new.updated_at);
     END`,
    `CREATE VIRTUAL TABLE temp.${TERMS} USING fts5vocab(temp, ${INDEX}, 'row')`,
  );
  await db.batch(statements.map((query): Statement => ({ query, values: [] })));
}

/**
 * One slice: `fill` puts the next `items` items above the progress column
 * `column` into its index, then the progress moves past them, in one call;
 * true once every item is in.
 */
async function fillSlice(fill: string, column: 'upto' | 'recency_upto', items: number): Promise<boolean> {
  const db = await getDb();
  const [filled] = await db.batch([
    { query: fill, values: [items] },
    {
      query: `UPDATE temp.${PROGRESS} SET ${column} = (SELECT CASE WHEN count(*) < ? THEN ? ELSE max(id) END
        FROM (SELECT id FROM main.project_items WHERE id > ${column} ORDER BY id LIMIT ?))`,
      values: [items, FILLED, items],
    },
  ]);
  return filled.rowsAffected < items;
}

const fillRecencySlice = (items: number) =>
  fillSlice(
    `INSERT OR REPLACE INTO temp.${RECENCY} (id, updated_at)
      SELECT id, updated_at FROM main.project_items WHERE id > ${RECENCY_UPTO} ORDER BY id LIMIT ?`,
    'recency_upto',
    items,
  );

const fillTextSlice = (items: number) =>
  fillSlice(
    `INSERT INTO temp.${INDEX} (rowid, title, content)
      SELECT id, title || '  ', content || '  ' FROM main.project_items WHERE id > ${UPTO} ORDER BY id LIMIT ?`,
    'upto',
    items,
  );

/**
 * Merges segments of the substring index, writing about `pages` pages;
 * true when it found any to merge. The engine merges only where a level
 * holds several segments, as its own merging would, and tells of work done
 * only through the connection's count of changed rows: the last statement
 * changes its row when that count grew by more than the two statements
 * before it add.
 */
async function mergeSlice(pages: number): Promise<boolean> {
  const db = await getDb();
  const [, , merged] = await db.batch([
    { query: `UPDATE temp.${PROGRESS} SET changes = total_changes()`, values: [] },
    { query: `INSERT INTO temp.${INDEX} (${INDEX}, rank) VALUES ('merge', ?)`, values: [pages] },
    { query: `UPDATE temp.${PROGRESS} SET changes = 0 WHERE total_changes() - changes > 2`, values: [] },
  ]);
  return merged.rowsAffected > 0;
}

/** A slice's size, from the time the last one took. */
function sliceSize(bounds: { first: number; least: number; most: number }) {
  let size = bounds.first;
  return {
    get size() {
      return size;
    },
    took(ms: number) {
      size = Math.round(Math.min(bounds.most, Math.max(bounds.least, size * Math.min(1.5, SLICE_MS / Math.max(1, ms)))));
    },
  };
}

/** When a slice of a fill may go, and the clock that sizes the slices. */
export interface SliceScheduler {
  /** Resolves when the next slice may go. */
  turn(): Promise<void>;
  /** Milliseconds from any fixed point. */
  now(): number;
}

// A slice goes once the page's other calls to the database have had their answers.
const PAGE_SCHEDULER: SliceScheduler = { turn: sqlIdle, now: () => performance.now() };
let scheduler = PAGE_SCHEDULER;

/** Runs the fills' slices under `next` from now on (null: as the page runs them). */
export function scheduleSlices(next: SliceScheduler | null): void {
  scheduler = next ?? PAGE_SCHEDULER;
}

// Forgetting the indexes starts a new generation; the substring index's
// fill of an older one stops at its next turn, so that it never runs beside
// the new one.
let generation = 0;

class FillStopped extends Error {
  constructor() {
    super('the substring index was forgotten');
  }
}

/** Runs one slice in its turn, and times it; stopped when generation `mine` (if any) was forgotten meanwhile. */
async function slice<T>(mine: number | null, size: ReturnType<typeof sliceSize>, run: (size: number) => Promise<T>): Promise<T> {
  await scheduler.turn();
  if (mine !== null && mine !== generation) throw new FillStopped();
  const start = scheduler.now();
  const result = await run(size.size);
  size.took(scheduler.now() - start);
  return result;
}

// Set while a search waits for the recency index: the rest goes in one
// slice then, as the search cannot answer before it is in (at 50,000 memos
// about 60 ms, against some 300 ms in slices with the turns between them).
let searchWaits = false;

async function fillRecency(): Promise<void> {
  const items = sliceSize(RECENCY_SLICE_ITEMS);
  while (!(await slice(null, items, (size) => fillRecencySlice(searchWaits ? FILLED : size)))) {
    // slice after slice until every item is in
  }
}

// Once every item is in and merged, the index merges by itself again, as
// the writes that follow add their segments.
async function fillText(mine: number): Promise<void> {
  const items = sliceSize(TEXT_SLICE_ITEMS);
  const pages = sliceSize(MERGE_SLICE_PAGES);
  for (let done = false; !done; ) {
    done = await slice(mine, items, fillTextSlice);
    while (await slice(mine, pages, mergeSlice)) {
      // the merges that the slice's segment made due
    }
  }
  if (mine !== generation) throw new FillStopped();
  await (await getDb()).execute(`INSERT INTO temp.${INDEX} (${INDEX}, rank) VALUES ('automerge', ?)`, [AUTOMERGE.on]);
}

/**
 * Makes the indexes once per connection (a no-op when they exist), fills the
 * recency index, and starts filling the substring index in the background;
 * answers once the searches can use them, before the substring index is
 * filled. The global search asks for it ahead of typing; a search that
 * waits for it says so (`forSearch`), and the recency index is then filled
 * at once.
 */
export async function prepareSubstringIndex(forSearch = false): Promise<void> {
  if (!ready) {
    if (forSearch) searchWaits = true;
    creating ??= createIndex()
      .then(fillRecency)
      .then(() => void (ready = true))
      .finally(() => {
        creating = null;
        searchWaits = false;
      });
    await creating;
  }
  const mine = generation;
  filling ??= fillText(mine).catch((error: unknown) => {
    // A forgotten fill leaves everything to the one that follows it.
    if (error instanceof FillStopped || mine !== generation) return;
    // Whatever else stopped it, the next preparation goes on from the progress row (or makes the indexes anew).
    filling = null;
    if (isMissingSubstringIndex(error)) forgetSubstringIndex();
    else console.warn('[search] substring index fill stopped:', error);
  });
}

/** Answers once the substring index holds every item (after `prepareSubstringIndex`). */
export async function substringIndexFilled(): Promise<void> {
  await filling;
}

/** True for the failure of a query that used an index the connection no longer has. */
export function isMissingSubstringIndex(error: unknown): boolean {
  const text = String(error instanceof Error ? error.message : error);
  return /no such (table|index)/.test(text) && [INDEX, TERMS, RECENCY, PROGRESS].some((name) => text.includes(name));
}

/** Makes the next search build the index again; a fill that runs stops at its next turn. */
export function forgetSubstringIndex(): void {
  generation++;
  ready = false;
  filling = null;
}

/**
 * Forgets the indexes and answers once no slice of theirs runs any more:
 * before the connection they live on is closed.
 */
export async function stopSubstringIndex(): Promise<void> {
  const running = [creating, filling];
  forgetSubstringIndex();
  await Promise.allSettled(running);
}

const phrase = (text: string) => `"${text.replace(/"/g, '""')}"`;
// The trigrams that begin with the text (between two bounds).
const prefixTerms = `SELECT term FROM temp.${TERMS} WHERE term >= ? AND term < ?`;

/**
 * What the index knows of a text, over the items at or below its progress,
 * as SQL for the search: `ctes` (each with its trailing comma) are made once
 * per search; `every` is true when each item is a candidate; `candidates`
 * names the table of the candidates' ids (none when `every` decides); `any`
 * is true when the index holds a candidate at all.
 */
interface Narrowing {
  ctes: SqlPart;
  every: string;
  candidates: string | null;
  any: SqlPart;
}

function narrowing(folded: string): Narrowing {
  const bounds = [folded, folded + '\u{10FFFF}'];
  const length = [...folded].length;
  if (length >= 3) {
    const match = `SELECT rowid AS id FROM temp.${INDEX} WHERE ${INDEX} MATCH ?`;
    return {
      ctes: { sql: `c AS MATERIALIZED (${match}),`, params: [phrase(folded)] },
      every: '0',
      candidates: 'c',
      any: { sql: `EXISTS (${match})`, params: [phrase(folded)] },
    };
  }
  if (length === 2) {
    // Each trigram that begins with the text, as one MATCH expression ('""' matches nothing);
    // beyond MAX_PREFIX_TERMS of them the text is cheaper to walk for than to look up.
    const terms = `coalesce(group_concat('"' || replace(term, '"', '""') || '"', ' OR '), '""')`;
    return {
      ctes: {
        sql: `t AS MATERIALIZED (${prefixTerms} LIMIT ${MAX_PREFIX_TERMS + 1}),
          c AS MATERIALIZED (SELECT rowid AS id FROM temp.${INDEX} WHERE ${INDEX} MATCH
            (SELECT CASE WHEN count(*) > ${MAX_PREFIX_TERMS} THEN '""' ELSE ${terms} END FROM t)),`,
        params: bounds,
      },
      every: `(SELECT count(*) FROM t) > ${MAX_PREFIX_TERMS}`,
      candidates: 'c',
      any: { sql: 'EXISTS (SELECT 1 FROM t)', params: [] },
    };
  }
  // A single character is common more often than not: walk for it, once the index knows it at all.
  return {
    ctes: { sql: `t AS MATERIALIZED (${prefixTerms} LIMIT 1),`, params: bounds },
    every: 'EXISTS (SELECT 1 FROM t)',
    candidates: null,
    any: { sql: 'EXISTS (SELECT 1 FROM t)', params: [] },
  };
}

// The index folds case for every script, LIKE only for ASCII; a text holding
// other cased letters is scanned for, so that both agree.
const hasNonAsciiCase = (text: string) =>
  [...text].some((char) => char > '\u007f' && (char.toLowerCase() !== char || char.toUpperCase() !== char));

export interface SqlPart {
  sql: string;
  params: unknown[];
}

/**
 * A SELECT of `columns` (over `i`, the item, and `p`, its folder) from the
 * newest `limit` items whose title or content holds `text` as LIKE finds it
 * and that meet `where` (conditions over `i`, each with its leading
 * " AND "). They are those of updated_at descending, then id descending, but
 * the statement does not promise that order: callers sort.
 */
export async function newestHolding(text: string, columns: string, where: SqlPart, limit: number): Promise<SqlPart> {
  const pattern = '%' + escapeLike(text) + '%';
  const like = "(i.title LIKE ? ESCAPE '\\' OR i.content LIKE ? ESCAPE '\\')";
  const scan: SqlPart = {
    sql: `SELECT ${columns} FROM project_items i JOIN projects p ON p.id = i.project_id
      WHERE ${like}${where.sql} ORDER BY i.updated_at DESC, i.id DESC LIMIT ?`,
    params: [pattern, pattern, ...where.params, limit],
  };
  if (hasNonAsciiCase(text)) return scan;
  try {
    await prepareSubstringIndex(true);
  } catch (error) {
    // Without the index the search still answers, by scanning.
    console.warn('[search] substring index unavailable:', error);
    return scan;
  }
  // The newest items are walked first without the index: when the limit is
  // reached among them, those are the answer (every newer item was checked),
  // and a common text is found without reading its long list of candidates.
  // Otherwise the walk through all items runs (a LIMIT is computed before its
  // loop, so a LIMIT of 0 skips it, index and all).
  const walk = (source: string, condition: SqlPart, count: SqlPart): SqlPart => ({
    sql: `SELECT ${columns} FROM ${source} CROSS JOIN project_items i ON i.id = r.id CROSS JOIN projects p ON p.id = i.project_id
      WHERE ${like}${condition.sql}${where.sql} ORDER BY r.updated_at DESC, r.id DESC LIMIT ${count.sql}`,
    params: [pattern, pattern, ...condition.params, ...where.params, ...count.params],
  });
  const newestItems = `(SELECT id, updated_at FROM temp.${RECENCY} INDEXED BY ${RECENCY}_order ORDER BY updated_at DESC, id DESC LIMIT ${QUICK_WALK}) r`;
  const allItems = `temp.${RECENCY} r INDEXED BY ${RECENCY}_order`;
  const enoughNewest = 'SELECT count(*) FROM newest';
  const folded = text.toLowerCase();
  // Any text holds the empty one: nothing to narrow.
  const known = folded === '' ? null : narrowing(folded);
  // The progress and the flag, read once, as a row of their own (g) joined
  // inside the walk's order.
  const ctes = known
    ? { sql: `${known.ctes.sql} g AS MATERIALIZED (SELECT upto, ${known.every} AS every FROM temp.${PROGRESS}),`, params: known.ctes.params }
    : { sql: '', params: [] };
  // No candidate in a filled index proves that no item holds the text: both walks are skipped then.
  const none: SqlPart = known
    ? { sql: `((SELECT upto >= ${FILLED} AND NOT every FROM g) AND NOT ${known.any.sql})`, params: known.any.params }
    : { sql: '0', params: [] };
  const newest = walk(newestItems, { sql: '', params: [] }, { sql: `CASE WHEN ${none.sql} THEN 0 ELSE ? END`, params: [...none.params, limit] });
  // Items the fill has not reached yet are candidates all.
  const narrow = known ? ` AND (r.id > g.upto OR g.every${known.candidates ? ` OR r.id IN ${known.candidates}` : ''})` : '';
  const all = walk(known ? `${allItems} CROSS JOIN g` : allItems, { sql: narrow, params: [] }, {
    sql: `CASE WHEN (${enoughNewest}) >= ? OR ${none.sql} THEN 0 ELSE ? END`,
    params: [limit, ...none.params, limit],
  });
  return {
    sql: `WITH ${ctes.sql} newest AS MATERIALIZED (${newest.sql})
      SELECT * FROM newest WHERE (${enoughNewest}) >= ? UNION ALL SELECT * FROM (${all.sql})`,
    params: [...ctes.params, ...newest.params, limit, ...all.params],
  };
}
