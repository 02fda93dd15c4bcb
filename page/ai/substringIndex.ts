// A substring index of item titles and contents, so that the LIKE searches
// read only the items that can hold the text instead of every item.
//
// 1. It lives in the temp schema of the page's one database connection: the
//    database file keeps exactly its migrated schema. Temp triggers on
//    project_items keep it current for every write on that connection (data
//    API, vault import, sync all write through it).
// 2. Each text is indexed with two blanks appended, so every one- and
//    two-character piece of it begins an indexed trigram; texts of three or
//    more characters are looked up as a phrase, shorter ones through the
//    trigrams they begin.
// 3. The index only narrows: every candidate is checked again with the
//    search's own LIKE, so results are exactly those of a LIKE scan. Stale or
//    doubled entries can only add candidates, never lose a match.
import { getDb } from '../data/db';

const INDEX = 'item_text_index';
const TERMS = 'item_text_terms';
// Beyond this many trigrams, a one- or two-character text is cheaper to scan for.
const MAX_PREFIX_TERMS = 400;

const PADDED = (row: 'new' | 'old') => `${row}.title || '  ', ${row}.content || '  '`;

let creating: Promise<void> | null = null;
// Set once the index is complete on the connection; a query that then finds
// it missing (a connection opened anew) clears it through `forgetSubstringIndex`.
let ready = false;

// The terms view is made last, so its presence means the index is complete;
// anything left of an interrupted build is dropped and built again.
async function createIndex(): Promise<void> {
  const db = await getDb();
  const [complete] = await db.select<unknown[]>("SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?", [TERMS]);
  if (complete) return;
  for (const suffix of ['insert', 'delete', 'update']) await db.execute(`DROP TRIGGER IF EXISTS temp.${INDEX}_${suffix}`);
  await db.execute(`DROP TABLE IF EXISTS temp.${INDEX}`);
  await db.execute(`CREATE VIRTUAL TABLE temp.${INDEX} USING fts5(title, content, tokenize = 'trigram', content = '')`);
  // Triggers first, then the fill: a write in between is indexed twice, which only adds candidates.
  await db.execute(
    `CREATE TEMP TRIGGER ${INDEX}_insert AFTER INSERT ON main.project_items BEGIN
       INSERT INTO ${INDEX} (rowid, title, content) VALUES (new.id, ${PADDED('new')});
     END`,
  );
  await db.execute(
    `CREATE TEMP TRIGGER ${INDEX}_delete AFTER DELETE ON main.project_items BEGIN
       INSERT INTO ${INDEX} (${INDEX}, rowid, title, content) VALUES ('delete', old.id, ${PADDED('old')});
     END`,
  );
  await db.execute(
    `CREATE TEMP TRIGGER ${INDEX}_update AFTER UPDATE OF id, title, content ON main.project_items BEGIN
       INSERT INTO ${INDEX} (${INDEX}, rowid, title, content) VALUES ('delete', old.id, ${PADDED('old')});
       INSERT INTO ${INDEX} (rowid, title, content) VALUES (new.id, ${PADDED('new')});
     END`,
  );
  await db.execute(`INSERT INTO ${INDEX} (rowid, title, content) SELECT id, title || '  ', content || '  ' FROM main.project_items`);
  await db.execute(`CREATE VIRTUAL TABLE temp.${TERMS} USING fts5vocab(temp, ${INDEX}, 'row')`);
}

/** Builds the index once per connection (a no-op when it exists); the global search asks for it ahead of typing. */
export async function prepareSubstringIndex(): Promise<void> {
  if (ready) return;
  creating ??= createIndex()
    .then(() => void (ready = true))
    .finally(() => (creating = null));
  return creating;
}

/** True for the failure of a query that used an index the connection no longer has. */
export function isMissingSubstringIndex(error: unknown): boolean {
  const text = String(error instanceof Error ? error.message : error);
  return text.includes('no such table') && (text.includes(INDEX) || text.includes(TERMS));
}

/** Makes the next search build the index again. */
export function forgetSubstringIndex(): void {
  ready = false;
}

const phrase = (text: string) => `"${text.replace(/"/g, '""')}"`;

// The index folds case for every script, LIKE only for ASCII; a text holding
// other cased letters is scanned for, so that both agree.
const hasNonAsciiCase = (text: string) =>
  [...text].some((char) => char > '\u007f' && (char.toLowerCase() !== char || char.toUpperCase() !== char));

/**
 * The condition that narrows a LIKE search for `text` to the items the index
 * names: SQL over `alias`.id with its parameters; null when the index cannot
 * help (scan everything), "none" when no item can hold the text.
 */
export async function substringCandidates(text: string, alias: string): Promise<{ sql: string; params: unknown[] } | 'none' | null> {
  if (text === '' || hasNonAsciiCase(text)) return null;
  try {
    await prepareSubstringIndex();
  } catch (error) {
    // Without the index the search still answers, by scanning.
    console.warn('[search] substring index unavailable:', error);
    return null;
  }
  const folded = text.toLowerCase();
  let match: string;
  if ([...folded].length >= 3) {
    match = phrase(folded);
  } else {
    const db = await getDb();
    const terms = await db.select<{ term: string }[]>(`SELECT term FROM temp.${TERMS} WHERE term >= ? AND term < ? LIMIT ?`, [
      folded,
      folded + '\u{10FFFF}',
      MAX_PREFIX_TERMS + 1,
    ]);
    if (terms.length === 0) return 'none';
    if (terms.length > MAX_PREFIX_TERMS) return null;
    match = terms.map((entry) => phrase(entry.term)).join(' OR ');
  }
  return { sql: `${alias}.id IN (SELECT rowid FROM temp.${INDEX} WHERE ${INDEX} MATCH ?)`, params: [match] };
}
