// Searches over the user's items and folders: a plain LIKE search, a ranked
// search over the expanded Korean query, a fuzzy search that tolerates typos,
// the cards linked to the hits, matching folders, and the chat agent's
// combined search. Statements run through the shared handle; values are
// always bound.
import { getDb } from '../data/db';
import { getDepsTouching, placeholders, selectCompact } from '../data/queries';
import type { Row } from '../data/records';
import { snippetAround } from '../text/plainText';
import { dateFilterSql, hasDateFilter, matchesDateFilter, type DateFilter } from './dateFilter';
import { semanticSearch, type SemanticRow } from './embeddings';
import { forgetSubstringIndex, isMissingSubstringIndex, newestHolding, type SqlPart } from './substringIndex';
import { extractKeywords, judgeRelevance } from './prompts';
import {
  charBigrams,
  escapeLike,
  expandKeywords,
  matchRank,
  matchedTerm,
  relevanceScore,
  similarity,
  type QueryExpansion,
} from './searchText';

export interface SearchRow {
  id: number;
  project_id: number;
  project_name: string;
  kind: string;
  title: string;
  content: string;
  hidden: boolean;
  updated_at: string;
}

export interface ScoredSearchRow {
  row: SearchRow;
  /** The text the snippet is centred on. */
  term: string;
  score: number;
  /** Lower is better; -1 is a hit of the whole query. */
  rank: number;
}

export interface SearchResultItem {
  id: number;
  project_id: number;
  project_name: string;
  kind: string;
  title: string;
  snippet: string;
  hidden: boolean;
  /** Null for keyword hits, a number for semantic and fuzzy hits. */
  score: number | null;
  related_to_id?: number;
  related_to_title?: string;
  relation?: '후속' | '선행';
}

export interface FolderHit {
  id: number;
  name: string;
}

export interface CombinedSearchResult {
  /** As given, untrimmed. */
  query: string;
  keywords: string[];
  folders: FolderHit[];
  items: SearchResultItem[];
  related: SearchResultItem[];
  /** The search rows of `items`, in the same order. */
  matchedRows: SearchRow[];
}

export const FUZZY_MIN_SCORE = 0.65;
export const FUZZY_MAX_SEEDS = 24;
// Scoring and similarity read at most this much of a memo.
const SCORED_CONTENT_CHARS = 2000;
const COMBINED = { items: 10, rowsPerKeyword: 15, folders: 5, related: 4, semantic: 6, fuzzy: 6 };

const scoredText = (row: SearchRow) => ({
  title: row.title,
  content: row.content.slice(0, SCORED_CONTENT_CHARS),
  projectName: row.project_name,
});

const byScoreRankDate = (a: ScoredSearchRow, b: ScoredSearchRow) =>
  b.score - a.score || a.rank - b.rank || (a.row.updated_at < b.row.updated_at ? 1 : a.row.updated_at > b.row.updated_at ? -1 : 0);

/** A search row from a query row carrying the item's columns and `project_name`. */
export function toSearchRow(row: Row): SearchRow {
  return {
    id: row.id as number,
    project_id: row.project_id as number,
    project_name: (row.project_name as string | null) ?? '',
    kind: row.kind as string,
    title: (row.title as string | null) ?? '',
    content: (row.content as string | null) ?? '',
    hidden: Boolean(row.hidden),
    updated_at: (row.updated_at as string | null) ?? '',
  };
}

export function toSearchResultItem(row: SearchRow, term: string): SearchResultItem {
  return {
    id: row.id,
    project_id: row.project_id,
    project_name: row.project_name,
    kind: row.kind,
    title: row.title,
    snippet: snippetAround(row.content, term, 80),
    hidden: Boolean(row.hidden),
    score: null,
  };
}

const ROW_COLUMNS = 'i.id, i.project_id, i.kind, i.title, i.content, i.hidden, i.updated_at, p.name AS project_name';

function filterSql(filter: DateFilter | null | undefined): SqlPart {
  // Each condition comes with its own leading " AND ".
  return filter && hasDateFilter(filter) ? dateFilterSql(filter, 'i') : { sql: '', params: [] };
}

/** The order of the LIKE searches: updated_at descending, then id descending. */
const byNewest = (a: SearchRow, b: SearchRow) =>
  a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : b.id - a.id;

/** Runs a read that uses the temp indexes; a connection that lost them builds them again once. */
async function withIndexes<T>(read: () => Promise<T>): Promise<T> {
  try {
    return await read();
  } catch (error) {
    if (!isMissingSubstringIndex(error)) throw error;
    forgetSubstringIndex();
    return read();
  }
}

/**
 * Items whose title or content holds `text` (ASCII letters in any case),
 * newest first; hidden items included. The indexes only narrow the items
 * that the LIKE reads.
 */
export async function likeSearchItems(text: string, limit = 30, filter?: DateFilter | null): Promise<SearchRow[]> {
  return withIndexes(async () => {
    const query = await newestHolding(text, ROW_COLUMNS, filterSql(filter), limit);
    const db = await getDb();
    return (await db.select<Row[]>(query.sql, query.params)).map(toSearchRow).sort(byNewest);
  });
}

interface FoundRow {
  /** Its content cut to what scoring reads when `cut`. */
  row: SearchRow;
  /** The first term that found it. */
  term: string;
  cut: boolean;
}

// A query of many words is read in several statements: preparing one
// statement costs more than its parts do apart once it holds dozens of them
// (and SQLite takes at most 500 parts in one compound SELECT).
const TERMS_PER_STATEMENT = 10;
const FOUND_FIELDS = ['term_at', 'id', 'project_id', 'kind', 'title', 'content', 'cut', 'hidden', 'updated_at', 'project_name'];

const newestFirst = (a: FoundRow & { at: number }, b: FoundRow & { at: number }) => a.at - b.at || byNewest(a.row, b.row);

/**
 * What `likeSearchItems` (term, limit, filter) finds for each term, each
 * row once under the first term that found it, in the order found: read in
 * one statement, and only the part of the content that scoring reads.
 */
async function findForTerms(terms: readonly string[], limit: number, filter: DateFilter | null | undefined): Promise<FoundRow[]> {
  if (terms.length === 0) return [];
  const where = filterSql(filter);
  const read = async (from: number) => {
    const parts = await Promise.all(terms.slice(from, from + TERMS_PER_STATEMENT).map((term) => newestHolding(term, 'i.id', where, limit)));
    return selectCompact(
      {
        head: `WITH found (term_at, id) AS (${parts.map((part, at) => `SELECT ${from + at}, id FROM (${part.sql})`).join(' UNION ALL ')})`,
        fields: FOUND_FIELDS,
        values: [
          'f.term_at', 'i.id', 'i.project_id', 'i.kind', 'i.title', `substr(i.content, 1, ${SCORED_CONTENT_CHARS})`,
          `length(i.content) > ${SCORED_CONTENT_CHARS}`, 'i.hidden', 'i.updated_at', 'p.name',
        ],
        from: `(SELECT id, min(term_at) AS term_at FROM found GROUP BY id) f
          JOIN project_items i ON i.id = f.id JOIN projects p ON p.id = i.project_id`,
      },
      parts.flatMap((part) => part.params),
    );
  };
  const starts = Array.from({ length: Math.ceil(terms.length / TERMS_PER_STATEMENT) }, (_, at) => at * TERMS_PER_STATEMENT);
  const found = new Map<number, FoundRow & { at: number }>();
  for (const rows of await withIndexes(() => Promise.all(starts.map(read)))) {
    for (const row of rows) {
      const at = row.term_at as number;
      const known = found.get(row.id as number);
      if (!known || at < known.at) found.set(row.id as number, { row: toSearchRow(row), term: terms[at], cut: Boolean(row.cut), at });
    }
  }
  return [...found.values()].sort(newestFirst).map(({ row, term, cut }) => ({ row, term, cut }));
}

/** Puts the whole content back into the rows whose content was cut. */
async function restoreContent(found: readonly FoundRow[]): Promise<void> {
  const cut = found.filter((hit) => hit.cut);
  if (cut.length === 0) return;
  const db = await getDb();
  const rows = await db.select<{ id: number; content: string | null }[]>(
    `SELECT id, content FROM project_items WHERE id IN (${placeholders(cut.length)})`,
    cut.map((hit) => hit.row.id),
  );
  const contents = new Map(rows.map((row) => [row.id, row.content ?? '']));
  for (const hit of cut) hit.row.content = contents.get(hit.row.id) ?? hit.row.content;
}

/** Items holding something close to one of the terms, found through the terms' two-character seeds. */
export async function fuzzySearchItems(
  terms: readonly string[],
  filter?: DateFilter | null,
  limit = 10,
): Promise<ScoredSearchRow[]> {
  const kept = terms.map((term) => term.trim()).filter((term) => term.replace(/\s+/g, '').length >= 2);
  if (kept.length === 0) return [];
  const seeds: string[] = [];
  for (const term of kept) {
    for (const seed of charBigrams(term)) {
      if (seeds.length < FUZZY_MAX_SEEDS && !seeds.includes(seed)) seeds.push(seed);
    }
  }
  const scored: (FoundRow & { score: number })[] = [];
  for (const hit of await findForTerms(seeds, 30, filter)) {
    const content = hit.row.content.slice(0, SCORED_CONTENT_CHARS);
    const score = Math.max(...kept.flatMap((t) => [similarity(t, hit.row.title), similarity(t, content)]));
    if (score >= FUZZY_MIN_SCORE) scored.push({ ...hit, score });
  }
  const best = scored.sort((a, b) => b.score - a.score).slice(0, limit);
  await restoreContent(best);
  return best.map(({ row, term, score }) => ({ row, term, score, rank: 0 }));
}

function scoreRow(expansion: QueryExpansion, row: SearchRow, term: string): ScoredSearchRow {
  const text = scoredText(row);
  return { row, term, score: relevanceScore(expansion, text), rank: matchRank(expansion, text) };
}

/** Items holding the query or its words and seeds, best scored first. */
export async function rankedSearchItems(query: string, limit = 30, filter?: DateFilter | null): Promise<ScoredSearchRow[]> {
  const expansion = expandKeywords(query);
  const terms = [...expansion.primary, ...expansion.seeds];
  if (terms.length === 0) {
    return (await likeSearchItems('', limit, filter)).map((row) => ({ row, term: '', score: 0, rank: -1 }));
  }
  const found = await findForTerms(terms, 40, filter);
  const best = found
    .map((hit) => ({ hit, scored: scoreRow(expansion, hit.row, '') }))
    .sort((a, b) => byScoreRankDate(a.scored, b.scored))
    .slice(0, limit);
  // The snippet's term comes from the whole content: only the shown rows need it.
  await restoreContent(best.map((entry) => entry.hit));
  return best.map(({ scored }) => ({ ...scored, term: matchedTerm(expansion, scored.row.content) }));
}

/** Items joined to the hits by a dependency, with their relation to the hit; hidden ones left out. */
export async function findRelatedItems(rows: readonly SearchRow[], limit = 10): Promise<SearchResultItem[]> {
  if (rows.length === 0) return [];
  const byId = new Map(rows.map((row) => [row.id, row]));
  const deps = await getDepsTouching([...byId.keys()]);
  const otherIds = [...new Set(deps.flatMap((dep) => [dep.from_item_id, dep.to_item_id]))].filter((id) => !byId.has(id));
  // The items at the other ends, read at once; a snippet without a term shows at most the first 80 characters.
  const others = new Map<number, Row>();
  if (otherIds.length > 0) {
    const db = await getDb();
    const found = await db.select<Row[]>(
      `SELECT id, project_id, kind, title, substr(content, 1, 81) AS content, hidden FROM project_items WHERE id IN (${placeholders(otherIds.length)})`,
      otherIds,
    );
    for (const row of found) others.set(row.id as number, row);
  }
  const seen = new Set(byId.keys());
  const related: SearchResultItem[] = [];
  for (const dep of deps) {
    if (related.length >= limit) break;
    let other: number;
    let attached: SearchRow;
    let relation: '후속' | '선행';
    if (byId.has(dep.from_item_id) && !seen.has(dep.to_item_id)) {
      [other, attached, relation] = [dep.to_item_id, byId.get(dep.from_item_id)!, '후속'];
    } else if (byId.has(dep.to_item_id) && !seen.has(dep.from_item_id)) {
      [other, attached, relation] = [dep.from_item_id, byId.get(dep.to_item_id)!, '선행'];
    } else {
      continue;
    }
    const item = others.get(other);
    if (!item || item.hidden) continue;
    seen.add(other);
    related.push({
      id: other,
      project_id: item.project_id as number,
      project_name: attached.project_name,
      kind: item.kind as string,
      title: (item.title as string | null) ?? '',
      snippet: snippetAround((item.content as string | null) ?? '', ''),
      hidden: false,
      score: null,
      related_to_id: attached.id,
      related_to_title: attached.title,
      relation,
    });
  }
  return related;
}

/** Folders (of every status) whose name holds the query, a word of it or a seed; whole-word hits first. */
export async function searchFolders(query: string, limit = 20): Promise<FolderHit[]> {
  if (!query) return [];
  const expansion = expandKeywords(query);
  const terms = [...expansion.primary, ...expansion.seeds];
  if (terms.length === 0) return [];
  const db = await getDb();
  const rows = await db.select<{ id: number; name: string }[]>(
    `SELECT id, name FROM projects WHERE ${terms.map(() => "name LIKE ? ESCAPE '\\'").join(' OR ')}
     ORDER BY sort_order, id LIMIT ?`,
    [...terms.map((term) => '%' + escapeLike(term) + '%'), 3 * limit],
  );
  const gramTotal = expansion.grams.reduce((sum, gram) => sum + gram.length, 0);
  const score = (name: string) => {
    const lower = name.toLowerCase();
    if (expansion.primary.some((term) => lower.includes(term.toLowerCase()))) return 2;
    if (gramTotal === 0) return 0;
    const found = expansion.grams.filter((gram) => lower.includes(gram.toLowerCase()));
    return found.reduce((sum, gram) => sum + gram.length, 0) / gramTotal;
  };
  return rows
    .map((row, order) => ({ hit: { id: row.id, name: row.name ?? '' }, score: score(row.name ?? ''), order }))
    .sort((a, b) => b.score - a.score || a.order - b.order)
    .slice(0, limit)
    .map((entry) => entry.hit);
}

async function keywordBranch(q: string, keywords: readonly string[], filter: DateFilter | null, restricted: boolean) {
  if (!q && restricted) {
    return (await likeSearchItems('', 30, filter)).map((row) => ({ row, term: '', score: 0, rank: 0 }));
  }
  const rows = await rankedSearchItems(q, COMBINED.rowsPerKeyword, filter);
  const present = new Set(rows.map((hit) => hit.row.id));
  for (const keyword of keywords) {
    const expansion = expandKeywords(keyword);
    for (const row of await likeSearchItems(keyword, COMBINED.rowsPerKeyword, filter)) {
      if (present.has(row.id)) continue;
      present.add(row.id);
      rows.push(scoreRow(expansion, row, keyword));
    }
  }
  return rows.sort(byScoreRankDate);
}

async function semanticBranch(q: string, filter: DateFilter | null, restricted: boolean): Promise<SemanticRow[]> {
  if (!q) return [];
  try {
    let hits = await semanticSearch(q, restricted ? 2 * COMBINED.semantic : COMBINED.semantic);
    if (restricted) hits = hits.filter((hit) => matchesDateFilter(hit, filter));
    hits = hits.slice(0, COMBINED.semantic);
    const judgement = await judgeRelevance(
      q,
      hits.map((hit) => ({ id: hit.id, title: hit.title, content: hit.content })),
    );
    return judgement ? hits.filter((hit) => judgement.get(hit.id) !== false) : hits;
  } catch {
    // No key, no network or a failed judge only empties this branch.
    return [];
  }
}

/**
 * The chat agent's search: keyword, semantic and fuzzy searches at once,
 * merged with keyword hits first, then the folders and linked cards.
 */
export async function combinedSearch(
  query: string,
  filter?: DateFilter | null,
  keywords?: readonly string[] | null,
): Promise<CombinedSearchResult> {
  const restricted = hasDateFilter(filter);
  const q = query.trim();
  const keywordList = !q ? [] : keywords && keywords.length > 0 ? [...keywords] : await extractKeywords(q);

  const [keywordRows, semantic, fuzzy] = await Promise.all([
    keywordBranch(q, keywordList, filter ?? null, restricted),
    semanticBranch(q, filter ?? null, restricted),
    q ? fuzzySearchItems(keywordList.length > 0 ? keywordList : [q], filter, COMBINED.fuzzy) : Promise.resolve([]),
  ]);

  const merged: { item: SearchResultItem; row: SearchRow }[] = keywordRows.map((hit) => ({
    item: toSearchResultItem(hit.row, hit.term),
    row: hit.row,
  }));
  const present = new Set(merged.map((entry) => entry.item.id));
  for (const hit of semantic) {
    if (present.has(hit.id)) continue;
    present.add(hit.id);
    const row: SearchRow = {
      id: hit.id,
      project_id: hit.project_id,
      project_name: hit.project_name,
      kind: hit.kind,
      title: hit.title,
      content: hit.content,
      hidden: hit.hidden,
      updated_at: '',
    };
    merged.push({ item: { ...toSearchResultItem(row, q), score: hit.score }, row });
  }
  for (const hit of fuzzy) {
    if (present.has(hit.row.id)) continue;
    present.add(hit.row.id);
    merged.push({ item: { ...toSearchResultItem(hit.row, hit.term), score: hit.score }, row: hit.row });
  }

  const top = merged.slice(0, COMBINED.items);
  const matchedRows = top.map((entry) => entry.row);
  return {
    query,
    keywords: keywordList,
    folders: q ? await searchFolders(q, COMBINED.folders) : [],
    items: top.map((entry) => entry.item),
    related: await findRelatedItems(matchedRows, COMBINED.related),
    matchedRows,
  };
}
