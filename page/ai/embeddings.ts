// Semantic search over item embeddings. The signatures are those the data API
// calls; the bodies come with the embeddings feature. Until then a semantic
// search fails and a re-embedding request is dropped.
import type { SearchRow } from './itemSearch';

/** An item as the semantic index knows it, with its best similarity to the query. */
export interface SemanticRow extends SearchRow {
  created_at: string;
  score: number;
}

/** Items ranked by meaning, best first, at most `n`. */
export async function semanticSearch(_query: string, _n = 10): Promise<SemanticRow[]> {
  throw new Error('semanticSearch: semantic search is not built yet');
}

/** Re-embeds the item 1500 ms after the last request for it; returns at once. */
export function queueReindex(_itemId: number): void {}
