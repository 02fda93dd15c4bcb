// Searches over the user's items and folders: a plain LIKE search, a ranked
// search over the expanded Korean query, a fuzzy search that tolerates typos,
// the cards linked to the hits, matching folders, and the chat agent's
// combined search. Statements run through the shared handle; values are
// always bound.
import { getDb } from '../data/db';
import { getDepsTouching, getItemRow } from '../data/queries';
import type { Row } from '../data/records';
import { dateFilterSql, hasDateFilter, matchesDateFilter, type DateFilter } from './dateFilter';
import { semanticSearch, type SemanticRow } from './embeddings';
import { forgetSubstringIndex, isMissingSubstringIndex, substringCandidates } from './substringIndex';
import { extractKeywords, judgeRelevance } from './prompts';
import {
  charBigrams,
  escapeLike,
  expandKeywords,
  matchRank,
  matchedTerm,
  relevanceScore,
  similarity,
  snippetAround,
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

/**
 * Items whose title or content holds `text` (ASCII letters in any case),
 * newest first; hidden items included. The substring index only narrows the
 * items that the LIKE reads.
 */
export async function likeSearchItems(text: string, limit = 30, filter?: DateFilter | null): Promise<SearchRow[]> {
  try {
    return await likeQuery(text, limit, filter);
  } catch (error) {
    if (!isMissingSubstringIndex(error)) throw error;
    forgetSubstringIndex();
    return likeQuery(text, limit, filter);
  }
}

async function likeQuery(text: string, limit: number, filter: DateFilter | null | undefined): Promise<SearchRow[]> {
  const pattern = '%' + escapeLike(text) + '%';
  let sql = `SELECT i.id, i.project_id, i.kind, i.title, i.content, i.hidden, i.updated_at, p.name AS project_name
    FROM project_items i JOIN projects p ON p.id = i.project_id
    WHERE (i.title LIKE ? ESCAPE '\\' OR i.content LIKE ? ESCAPE '\\')`;
  const params: unknown[] = [pattern, pattern];
  const candidates = await substringCandidates(text, 'i');
  if (candidates === 'none') return [];
  if (candidates) {
    sql += ` AND ${candidates.sql}`;
    params.push(...candidates.params);
  }
  if (filter && hasDateFilter(filter)) {
    // Each condition comes with its own leading " AND ".
    const condition = dateFilterSql(filter, 'i');
    sql += condition.sql;
    params.push(...condition.params);
  }
  sql += ' ORDER BY i.updated_at DESC LIMIT ?';
  params.push(limit);
  const db = await getDb();
  return (await db.select<Row[]>(sql, params)).map(toSearchRow);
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
  // The scans are sent at once (the database runs them in turn); rows are taken in seed order.
  const perSeed = await Promise.all(seeds.map((seed) => likeSearchItems(seed, 30, filter)));
  const found = new Map<number, { row: SearchRow; term: string }>();
  seeds.forEach((seed, at) => {
    for (const row of perSeed[at]) if (!found.has(row.id)) found.set(row.id, { row, term: seed });
  });
  const scored: ScoredSearchRow[] = [];
  for (const { row, term } of found.values()) {
    const content = row.content.slice(0, SCORED_CONTENT_CHARS);
    const score = Math.max(...kept.flatMap((t) => [similarity(t, row.title), similarity(t, content)]));
    if (score >= FUZZY_MIN_SCORE) scored.push({ row, term, score, rank: 0 });
  }
  return scored.sort((a, b) => b.score - a.score).slice(0, limit);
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
  const perTerm = await Promise.all(terms.map((term) => likeSearchItems(term, 40, filter)));
  const found = new Map<number, SearchRow>();
  for (const rows of perTerm) for (const row of rows) if (!found.has(row.id)) found.set(row.id, row);
  return [...found.values()]
    .map((row) => scoreRow(expansion, row, matchedTerm(expansion, row.content)))
    .sort(byScoreRankDate)
    .slice(0, limit);
}

/** Items joined to the hits by a dependency, with their relation to the hit; hidden ones left out. */
export async function findRelatedItems(rows: readonly SearchRow[], limit = 10): Promise<SearchResultItem[]> {
  if (rows.length === 0) return [];
  const byId = new Map(rows.map((row) => [row.id, row]));
  const seen = new Set(byId.keys());
  const related: SearchResultItem[] = [];
  for (const dep of await getDepsTouching([...byId.keys()])) {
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
    const item = await getItemRow(other);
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
