// The semantic index's two questions to the database, answered the plainest
// way over better-sqlite3: which items must be embedded again, and which
// items' stored vectors are nearest a query. The SQL facility for Vitest
// answers "plugin:sql|semantic_stale" and "semantic_nearest" with these, the
// end-to-end tests hold the native facility's answers against them, and the
// semantic search benchmark times them as its floor.
import type BetterSqlite3 from 'better-sqlite3';
import { createHash } from 'node:crypto';
import { cosineSimilarity } from '../../page/ai/embeddings';

/** An item with its best similarity to the query, as "semantic_nearest" answers it. */
export interface NearItem {
  item_id: number;
  score: number;
}

/**
 * Every stored vector compared with the query in row order, each chunk's
 * cosine rounded to 4 decimal places, each item keeping its best; the items
 * of at least `minScore` that still exist, best first (equal scores in the
 * order of their first chunk), at most `limit`.
 */
export function nearestItems(db: BetterSqlite3.Database, query: readonly number[], limit: number, minScore: number): NearItem[] {
  const best = new Map<number, number>();
  const rows = db.prepare('SELECT item_id, embedding FROM item_embeddings ORDER BY rowid').iterate() as Iterable<{
    item_id: number;
    embedding: string;
  }>;
  for (const row of rows) {
    const score = Math.round(cosineSimilarity(query, JSON.parse(row.embedding) as number[]) * 10_000) / 10_000;
    if (score > (best.get(row.item_id) ?? -Infinity)) best.set(row.item_id, score);
  }
  const live = new Set(db.prepare('SELECT id FROM project_items').pluck().all() as number[]);
  return [...best]
    .filter(([itemId, score]) => score >= minScore && live.has(itemId))
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([item_id, score]) => ({ item_id, score }));
}

/** Items whose folder name, title and content no longer hash to their index row (or have none), and index rows without an item; both by id. */
export function staleItems(db: BetterSqlite3.Database): { changed: number[]; gone: number[] } {
  const items = db
    .prepare('SELECT i.id, p.name, i.title, i.content FROM project_items i JOIN projects p ON p.id = i.project_id ORDER BY i.id')
    .all() as { id: number; name: string | null; title: string | null; content: string | null }[];
  const stored = new Map(
    (db.prepare('SELECT item_id, content_hash FROM item_rag_index').all() as { item_id: number; content_hash: string }[]).map((row) => [
      row.item_id,
      row.content_hash,
    ]),
  );
  const hash = (item: (typeof items)[number]) =>
    createHash('sha256')
      .update(`${item.name ?? ''}\n${item.title ?? ''}\n${item.content ?? ''}`, 'utf8')
      .digest('hex');
  const live = new Set(items.map((item) => item.id));
  return {
    changed: items.filter((item) => stored.get(item.id) !== hash(item)).map((item) => item.id),
    gone: [...stored.keys()].filter((itemId) => !live.has(itemId)).sort((a, b) => a - b),
  };
}
