// Three functions of the AI client and the date grammar that the searches
// call and that page/ai/prompts.ts and page/ai/dateFilter.ts do not declare
// yet. They come with the AI client; at that merge the callers import them
// from there and this file goes. Until then each answers as the program does
// without that feature: no model, so the query analysis is the pattern
// parser's; no date grammar, so a dated filter cannot be turned into SQL.
import { regexExtraction, type DateFilter } from './dateFilter';
import type { QueryExtraction } from './prompts';

/** The query's keywords, cleaned text and dates; never fails. */
export async function analyzeQuery(query: string): Promise<QueryExtraction> {
  return regexExtraction(query);
}

/** The filter as an SQL condition on the item table `alias`, with its parameters. */
export function dateFilterSql(_filter: DateFilter, _alias = 'i'): { sql: string; params: unknown[] } {
  throw new Error('dateFilterSql: the date expression grammar is not built yet');
}

/** The filter's Korean label. */
export function dateFilterLabel(_filter: DateFilter): string {
  throw new Error('dateFilterLabel: the date expression grammar is not built yet');
}
