// Single-shot model tasks of the utility profile: query analysis, keywords,
// relevance judging, memo organising and to-do extraction.
//
// `splitCoreKeywords` is final. The model calls come with the AI features;
// until then each answers as it does when its call fails.
import type { DateFilter } from './dateFilter';

export interface QueryExtraction {
  /** Distinct, at most 10. */
  keywords: string[];
  /** The query without date and time words. */
  cleaned: string;
  filter: DateFilter;
}

export interface OrganizeResult {
  content: string;
  title: string;
}

export interface TodoList {
  title: string;
  items: string[];
}

/** Item id → relevant; an id that is missing was not judged. */
export type RelevanceJudgement = Map<number, boolean>;

/** Search keywords for a query; an empty list when the model call fails. */
export async function extractKeywords(_query: string): Promise<string[]> {
  return [];
}

/** Core keywords occur in the query (ignoring case and white space); all others are extra. */
export function splitCoreKeywords(query: string, keywords: readonly string[]): { core: string[]; extra: string[] } {
  const squash = (value: string) => value.toLowerCase().replace(/\s+/g, '');
  const squashedQuery = squash(query);
  const core: string[] = [];
  const extra: string[] = [];
  for (const keyword of keywords) {
    if (keyword.trim() === '') continue;
    (squashedQuery.includes(squash(keyword)) ? core : extra).push(keyword);
  }
  return { core, extra };
}

/** Judges search hits against the query; null when the judge failed, and the caller keeps every hit. */
export async function judgeRelevance(
  _query: string,
  _items: readonly { id: number; title: string; content: string }[],
): Promise<RelevanceJudgement | null> {
  return null;
}

export async function organizeMemo(
  _text: string,
  _instruction: string | null | undefined,
  _options: { generateTitle?: boolean },
): Promise<OrganizeResult> {
  throw new Error('organizeMemo: the memo organiser is not built yet');
}

export async function extractTodoList(_text: string): Promise<TodoList> {
  throw new Error('extractTodoList: to-do extraction is not built yet');
}
