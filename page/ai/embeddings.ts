// Semantic search over item embeddings. The signatures are those the data API
// calls; the bodies come with the embeddings feature. Until then a semantic
// search fails and a re-embedding request is dropped.

/** An item as the semantic index knows it, with its best similarity to the query. */
export interface SemanticRow {
  id: number;
  project_id: number;
  project_name: string;
  kind: string;
  title: string;
  content: string;
  hidden: boolean;
  created_at: string;
  updated_at: string;
  score: number;
}

/** Items ranked by meaning, best first, at most `n`. */
export async function semanticSearch(_query: string, _n = 10): Promise<SemanticRow[]> {
  throw new Error('semanticSearch: semantic search is not built yet');
}

/** Re-embeds the item 1500 ms after the last request for it; returns at once. */
export function queueReindex(_itemId: number): void {}
