// The item search of the global and mobile searches, in three modes:
// "rag" (semantic and fuzzy hits merged), "ai_keyword" (model keywords, one
// LIKE search each) and the keyword search (ranked), all under an optional
// date filter.
import { hasDateFilter, matchesDateFilter, regexExtraction, type DateFilter } from '../ai/dateFilter';
import { semanticSearch } from '../ai/embeddings';
import {
  findRelatedItems,
  fuzzySearchItems,
  likeSearchItems,
  rankedSearchItems,
  searchFolders,
  toSearchResultItem,
  type FolderHit,
  type SearchResultItem,
  type SearchRow,
} from '../ai/itemSearch';
import { extractKeywords, judgeRelevance, splitCoreKeywords, type QueryExtraction } from '../ai/prompts';

export interface SearchRequest {
  query: string;
  /** "rag", "ai_keyword", or anything else for the keyword search. */
  mode?: string;
  extraction?: QueryExtraction | null;
  n_results?: number;
  relevance_gate?: boolean;
  /** Answer the weaker hits apart, in `extra_items`. */
  split_extra?: boolean;
}

export interface SearchResponse {
  folders: FolderHit[];
  items: SearchResultItem[];
  semantic_items: SearchResultItem[];
  keywords: string[];
  related_items: SearchResultItem[];
  extra_items?: SearchResultItem[];
  extra_keywords?: string[];
  date_start: string | null;
  date_end: string | null;
  date_filter: DateFilter | null;
}

/** An answer before its date fields. */
type SearchAnswer = Omit<SearchResponse, 'date_start' | 'date_end' | 'date_filter'>;

interface Hit {
  row: SearchRow;
  term: string;
  score: number;
  source: 'semantic' | 'fuzzy';
}

const scored = (hit: Hit): SearchResultItem => ({ ...toSearchResultItem(hit.row, hit.term), score: hit.score });

export async function searchProjectItems(request: SearchRequest): Promise<SearchResponse> {
  const q = request.query.trim();
  const extraction = request.extraction ?? regexExtraction(q);
  const filter = extraction.filter ?? null;
  const dated = hasDateFilter(filter);
  const term = dated ? extraction.cleaned.trim() : q;
  const dates = {
    date_start: filter?.dateStart ?? null,
    date_end: filter?.dateEnd ?? null,
    date_filter: dated ? filter : null,
  };

  if (request.mode === 'rag') {
    return { ...(await ragSearch(request, q, term, extraction, filter, dated)), ...dates };
  }
  if (request.mode === 'ai_keyword') {
    return { ...(await aiKeywordSearch(request, q, term, filter, dated)), ...dates };
  }
  const [ranked, folders] = await Promise.all([rankedSearchItems(term, 30, filter), searchFolders(term)]);
  const hits = ranked.map((hit) => ({ item: toSearchResultItem(hit.row, hit.term), rank: hit.rank }));
  const answer: SearchAnswer = {
    folders,
    items: hits.filter((hit) => !request.split_extra || hit.rank === -1).map((hit) => hit.item),
    semantic_items: [],
    keywords: [],
    related_items: await findRelatedItems(
      ranked.map((hit) => hit.row),
      10,
    ),
  };
  if (request.split_extra) answer.extra_items = hits.filter((hit) => hit.rank !== -1).map((hit) => hit.item);
  return { ...answer, ...dates };
}

async function ragSearch(
  request: SearchRequest,
  q: string,
  term: string,
  extraction: QueryExtraction,
  filter: DateFilter | null,
  dated: boolean,
): Promise<SearchAnswer> {
  const n = request.n_results ?? 10;
  // A failed semantic search is held back: the fuzzy hits may still answer.
  const [semantic, fuzzy] = await Promise.all([
    semanticSearch(term || q, dated ? n * 5 : n * 2).then(
      (rows) => ({ rows: (dated ? rows.filter((row) => matchesDateFilter(row, filter)) : rows).slice(0, n) }),
      (error: unknown) => ({ rows: [], failure: { error } }),
    ),
    fuzzySearchItems(extraction.keywords.length > 0 ? extraction.keywords : [term || q], filter),
  ]);

  const merged = new Map<number, Hit>();
  for (const row of semantic.rows) merged.set(row.id, { row, term: term || q, score: row.score, source: 'semantic' });
  for (const hit of fuzzy) {
    const present = merged.get(hit.row.id);
    if (!present) merged.set(hit.row.id, { row: hit.row, term: hit.term, score: hit.score, source: 'fuzzy' });
    else if (hit.score > present.score) merged.set(hit.row.id, { ...present, row: hit.row, term: hit.term, score: hit.score });
  }
  if (merged.size === 0 && 'failure' in semantic) throw semantic.failure.error;

  let kept = [...merged.values()].sort((a, b) => b.score - a.score);
  if (request.relevance_gate) {
    kept = kept.slice(0, request.n_results ?? 3);
    const judgement = await judgeRelevance(
      q,
      kept.map((hit) => ({ id: hit.row.id, title: hit.row.title, content: hit.row.content })),
    );
    if (judgement) kept = kept.filter((hit) => judgement.get(hit.row.id) !== false);
  }

  const answer: SearchAnswer = {
    folders: [],
    items: [],
    semantic_items: kept.filter((hit) => !request.split_extra || hit.source === 'semantic').map(scored),
    keywords: [],
    related_items: await findRelatedItems(
      kept.map((hit) => hit.row),
      10,
    ),
  };
  if (request.split_extra) answer.extra_items = kept.filter((hit) => hit.source === 'fuzzy').map(scored);
  return answer;
}

async function aiKeywordSearch(
  request: SearchRequest,
  q: string,
  term: string,
  filter: DateFilter | null,
  dated: boolean,
): Promise<SearchAnswer> {
  const keywords = request.extraction ? request.extraction.keywords : term ? await extractKeywords(term) : [];
  const { core, extra } = request.split_extra ? splitCoreKeywords(q, keywords) : { core: keywords, extra: [] };

  const seen = new Set<number>();
  const collect = async (list: readonly string[]) => {
    const found: { row: SearchRow; term: string }[] = [];
    for (const keyword of list) {
      for (const row of await likeSearchItems(keyword, 30, filter)) {
        if (seen.has(row.id)) continue;
        seen.add(row.id);
        found.push({ row, term: keyword });
      }
    }
    return found;
  };
  let first = await collect(core);
  const second = await collect(extra);
  if (keywords.length === 0 && dated) {
    first = (await likeSearchItems('', 30, filter)).map((row) => ({ row, term: '' }));
  }

  const toItems = (hits: typeof first) => hits.map((hit) => toSearchResultItem(hit.row, hit.term));
  const answer: SearchAnswer = {
    folders: [],
    items: toItems(first),
    semantic_items: [],
    keywords: [...keywords],
    related_items: await findRelatedItems(
      [...first, ...second].map((hit) => hit.row),
      10,
    ),
  };
  if (request.split_extra) {
    answer.extra_items = toItems(second);
    answer.extra_keywords = [...extra];
  }
  return answer;
}
