// A full semantic index written straight into the program's database, as the
// program stores it after embedding every item through the embeddings fake:
// one row per chunk with its vector as JSON text, and each item's index row
// with its content hash, so that a search finds nothing left to embed.
import BetterSqlite3 from 'better-sqlite3';
import { createHash } from 'node:crypto';
import { fakeEmbedding } from '../../tests/fakes/embeddingsServer';
import { EMBEDDING_DIMENSIONS, chunkText } from '../../page/ai/embeddings';

export interface IndexedItem {
  id: number;
  project_name: string;
  title: string;
  content: string;
}

/** Embeds every item with the fake's vectors and stores the index; answers the number of chunks stored. */
export function fillStoredIndex(dbPath: string): number {
  const db = new BetterSqlite3(dbPath);
  db.pragma('busy_timeout = 5000');
  const items = db
    .prepare(
      `SELECT i.id, p.name AS project_name, coalesce(i.title, '') AS title, coalesce(i.content, '') AS content
       FROM project_items i JOIN projects p ON p.id = i.project_id ORDER BY i.id`,
    )
    .all() as IndexedItem[];
  const vector = db.prepare('INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, ?, ?)');
  const entry = db.prepare(
    "INSERT INTO item_rag_index (item_id, content_hash, chunk_count, indexed_at) VALUES (?, ?, ?, '2026-03-01T09:00:00.000000')",
  );
  let chunks = 0;
  db.transaction(() => {
    for (const item of items) {
      const texts = chunkText(`[${item.project_name}] ${item.title}\n${item.content}`);
      texts.forEach((text, index) => vector.run(item.id, index, JSON.stringify(fakeEmbedding(text, EMBEDDING_DIMENSIONS))));
      const hash = createHash('sha256').update(`${item.project_name}\n${item.title}\n${item.content}`, 'utf8').digest('hex');
      entry.run(item.id, hash, texts.length);
      chunks += texts.length;
    }
  })();
  db.close();
  return chunks;
}
