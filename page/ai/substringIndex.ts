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
// 3. The substring index is filled in slices of items by id, each slice one
//    call of its own, so that the database answers other calls between them:
//    at 50,000 memos the whole fill takes seconds. The progress row holds the
//    highest id filled (past every id once done). Its triggers write only the
//    items at or below it, and each slice moves it in the same call as it
//    fills, so the items at or below it are indexed exactly as they are now
//    and the items above it not at all.
// 4. A search treats every item above the progress as a candidate: it answers
//    rightly while the fill runs, only slower.
// 5. The recency index holds each item's updated_at, so that a search walks
//    the items newest first and stops at its limit: a common text is answered
//    after a few dozen items, a rare one after its few candidates.
// 6. The substring index only narrows: every candidate is checked again with
//    the search's own LIKE, so results are exactly those of a LIKE scan.
import { getDb } from '../data/db';
import { escapeLike } from './searchText';

const INDEX = 'item_text_index';
const TERMS = 'item_text_terms';
const RECENCY = 'item_recency';
const PROGRESS = 'item_text_progress';
// The progress once every item is filled: above any id.
const FILLED = Number.MAX_SAFE_INTEGER;
const UPTO = `(SELECT upto FROM temp.${PROGRESS})`;
// Beyond this many trigrams, a two-character text is cheaper to walk for than to look up.
const MAX_PREFIX_TERMS = 400;
// How many of the newest items a search checks before it asks the substring index.
const QUICK_WALK = 200;
// The fill's slices: sized so that one takes about this long, within these bounds.
const SLICE_MS = 20;
const SLICE_ITEMS = { first: 100, least: 20, most: 5000 };

const PADDED = (row: 'new' | 'old') => `${row}.title || '  ', ${row}.content || '  '`;

let creating: Promise<void> | null = null;
// Set once the indexes exist on the connection; a query that then finds them
// missing (a connection opened anew) clears it through `forgetSubstringIndex`.
let ready = false;
let filling: Promise<void> | null = null;

// The terms view is made last, so its presence means every object exists;
// anything left of an interrupted creation is dropped and made again.
async function createIndex(): Promise<void> {
  const db = await getDb();
  const [complete] = await db.select<unknown[]>("SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?", [TERMS]);
  if (complete) return;
  for (const table of [INDEX, RECENCY]) {
    for (const suffix of ['insert', 'delete', 'update']) await db.execute(`DROP TRIGGER IF EXISTS temp.${table}_${suffix}`);
    await db.execute(`DROP TABLE IF EXISTS temp.${table}`);
  }
  await db.execute(`DROP TABLE IF EXISTS temp.${PROGRESS}`);
  await db.execute(`CREATE TABLE temp.${PROGRESS} (upto INTEGER NOT NULL)`);
  await db.execute(`INSERT INTO temp.${PROGRESS} (upto) SELECT coalesce(min(id), 1) - 1 FROM main.project_items`);
  await db.execute(`CREATE VIRTUAL TABLE temp.${INDEX} USING fts5(title, content, tokenize = 'trigram', content = '')`);
  await db.execute(
    `CREATE TEMP TRIGGER ${INDEX}_insert AFTER INSERT ON main.project_items WHEN new.id <= ${UPTO} BEGIN
       INSERT INTO ${INDEX} (rowid, title, content) VALUES (new.id, ${PADDED('new')});
     END`,
  );
  await db.execute(
    `CREATE TEMP TRIGGER ${INDEX}_delete AFTER DELETE ON main.project_items WHEN old.id <= ${UPTO} BEGIN
       INSERT INTO ${INDEX} (${INDEX}, rowid, title, content) VALUES ('delete', old.id, ${PADDED('old')});
     END`,
  );
  await db.execute(
    `CREATE TEMP TRIGGER ${INDEX}_update AFTER UPDATE OF id, title, content ON main.project_items BEGIN
       INSERT INTO ${INDEX} (${INDEX}, rowid, title, content) SELECT 'delete', old.id, ${PADDED('old')} WHERE old.id <= ${UPTO};
       INSERT INTO ${INDEX} (rowid, title, content) SELECT new.id, ${PADDED('new')} WHERE new.id <= ${UPTO};
     END`,
  );

  // Its index walks (updated_at, id) backwards: exactly the order of the searches.
  await db.execute(`CREATE TABLE temp.${RECENCY} (id INTEGER PRIMARY KEY, updated_at TEXT)`);
  await db.execute(`CREATE INDEX temp.${RECENCY}_order ON ${RECENCY} (updated_at)`);
  await db.execute(
    `CREATE TEMP TRIGGER ${RECENCY}_insert AFTER INSERT ON main.project_items BEGIN
       INSERT OR REPLACE INTO ${RECENCY} (id, updated_at) VALUES (new.id, new.updated_at);
     END`,
  );
  await db.execute(
    `CREATE TEMP TRIGGER ${RECENCY}_delete AFTER DELETE ON main.project_items BEGIN
       DELETE FROM ${RECENCY} WHERE id = old.id;
     END`,
  );
  await db.execute(
    `CREATE TEMP TRIGGER ${RECENCY}_update AFTER UPDATE OF id, updated_at ON main.project_items BEGIN
       DELETE FROM ${RECENCY} WHERE id = old.id;
       INSERT OR REPLACE INTO ${RECENCY} (id, updated_at) VALUES (new.id, new.updated_at);
     END`,
  );
  await db.execute(`INSERT OR REPLACE INTO ${RECENCY} (id, updated_at) SELECT id, updated_at FROM main.project_items`);
  await db.execute(`CREATE VIRTUAL TABLE temp.${TERMS} USING fts5vocab(temp, ${INDEX}, 'row')`);
}

/**
 * Fills the next `items` items (by id) into the substring index and moves
 * the progress past them, in one call; true once every item is in.
 */
async function fillSubstringIndexSlice(items: number): Promise<boolean> {
  const db = await getDb();
  const [filled] = await db.batch([
    {
      query: `INSERT INTO temp.${INDEX} (rowid, title, content)
        SELECT id, title || '  ', content || '  ' FROM main.project_items WHERE id > ${UPTO} ORDER BY id LIMIT ?`,
      values: [items],
    },
    {
      query: `UPDATE temp.${PROGRESS} SET upto = (SELECT CASE WHEN count(*) < ? THEN ? ELSE max(id) END
        FROM (SELECT id FROM main.project_items WHERE id > upto ORDER BY id LIMIT ?))`,
      values: [items, FILLED, items],
    },
  ]);
  return filled.rowsAffected < items;
}

// Slice after slice, each sized from the time the last one took, until
// every item is in; the page's own work gets a turn between them.
async function fillIndex(): Promise<void> {
  let items = SLICE_ITEMS.first;
  for (;;) {
    const start = performance.now();
    if (await fillSubstringIndexSlice(items)) return;
    const took = Math.max(1, performance.now() - start);
    items = Math.round(Math.min(SLICE_ITEMS.most, Math.max(SLICE_ITEMS.least, items * Math.min(2, SLICE_MS / took))));
    await new Promise((next) => setTimeout(next, 0));
  }
}

/**
 * Makes the indexes once per connection (a no-op when they exist) and starts
 * filling the substring index in the background; answers once they exist,
 * before the fill is done. The global search asks for it ahead of typing.
 */
export async function prepareSubstringIndex(): Promise<void> {
  if (!ready) {
    creating ??= createIndex()
      .then(() => void (ready = true))
      .finally(() => (creating = null));
    await creating;
  }
  filling ??= fillIndex().catch((error: unknown) => {
    // Whatever stopped it, the next preparation goes on from the progress row (or makes the indexes anew).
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

/** Makes the next search build the index again. */
export function forgetSubstringIndex(): void {
  ready = false;
  filling = null;
}

const phrase = (text: string) => `"${text.replace(/"/g, '""')}"`;
// The trigrams that begin with the text, as one MATCH expression ('""' matches nothing).
const prefixTerms = `SELECT term FROM temp.${TERMS} WHERE term >= ? AND term < ?`;
const prefixMatch = `SELECT coalesce(group_concat('"' || replace(term, '"', '""') || '"', ' OR '), '""') FROM (${prefixTerms})`;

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
    await prepareSubstringIndex();
  } catch (error) {
    // Without the index the search still answers, by scanning.
    console.warn('[search] substring index unavailable:', error);
    return scan;
  }
  const folded = text.toLowerCase();
  const bounds = [folded, folded + '\u{10FFFF}'];
  const candidates = `r.id IN (SELECT rowid FROM temp.${INDEX} WHERE ${INDEX} MATCH `;
  let indexed: SqlPart | null;
  const length = [...folded].length;
  if (length === 0) {
    indexed = null;
  } else if (length >= 3) {
    indexed = { sql: `${candidates}?)`, params: [phrase(folded)] };
  } else if (length === 2) {
    indexed = {
      sql: `CASE WHEN (SELECT count(*) FROM (${prefixTerms} LIMIT ${MAX_PREFIX_TERMS + 1})) > ${MAX_PREFIX_TERMS} THEN 1
        ELSE ${candidates}(${prefixMatch})) END`,
      params: [...bounds, ...bounds],
    };
  } else {
    // A single character is common more often than not: walk for it, once the index knows it at all.
    indexed = { sql: `EXISTS (${prefixTerms} LIMIT 1)`, params: bounds };
  }
  // Items the fill has not reached yet are candidates all.
  const narrow: SqlPart = indexed ? { sql: ` AND (r.id > ${UPTO} OR ${indexed.sql})`, params: indexed.params } : { sql: '', params: [] };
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
  const newest = walk(
    `(SELECT id, updated_at FROM temp.${RECENCY} INDEXED BY ${RECENCY}_order ORDER BY updated_at DESC, id DESC LIMIT ${QUICK_WALK}) r`,
    { sql: '', params: [] },
    { sql: '?', params: [limit] },
  );
  const all = walk(`temp.${RECENCY} r INDEXED BY ${RECENCY}_order`, narrow, {
    sql: 'CASE WHEN (SELECT count(*) FROM newest) >= ? THEN 0 ELSE ? END',
    params: [limit, limit],
  });
  return {
    sql: `WITH newest AS MATERIALIZED (${newest.sql})
      SELECT * FROM newest WHERE (SELECT count(*) FROM newest) >= ? UNION ALL SELECT * FROM (${all.sql})`,
    params: [...newest.params, limit, ...all.params],
  };
}
