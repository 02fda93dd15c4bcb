// Semantic search over all items: each item is cut into overlapping chunks,
// each chunk embedded by the OpenAI embeddings API and stored as JSON text.
// The index is brought up to date by content hash before every search, and
// for one item shortly after its card editor closes.
//
// Index invariants (item_rag_index / item_embeddings):
// 1. An index row's hash is the hash of the text its vectors were made from;
//    `indexItem` writes it only after every chunk's vector is stored.
// 2. A failure after the old vectors are deleted leaves the old index row, so
//    the hash differs and the next pass embeds the item again.
// 3. Rows of deleted items are dropped by `reindexAll` and `reindexItem`.
import { getDb } from '../data/db';
import type { Row } from '../data/records';
import { loadSettings } from '../data/settings';
import { nowLocalTimestamp } from '../data/timestamp';
import { fetch } from '../platform/http';
import { sha256Hex } from '../text/bytes';
import { toSearchRow, type SearchRow } from './itemSearch';
import { sha256Fallback } from './sha256';

export const EMBEDDING_MODEL = 'text-embedding-3-large';
export const EMBEDDING_DIMENSIONS = 3072;
export const EMBEDDING_BATCH = 10;
export const CHUNK_CHARS = 1000;
export const CHUNK_OVERLAP = 200;
export const SEMANTIC_MIN_SCORE = 0.45;
export const REINDEX_DEBOUNCE_MS = 1500;

const EMBEDDINGS_URL = 'https://api.openai.com/v1/embeddings';
const CONNECT_TIMEOUT_MS = 15_000;
const IDLE_TIMEOUT_MS = 60_000;
const MISSING_KEY = 'OpenAI API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.';

/** A missing OpenAI key or a refused embeddings request. */
export class EmbeddingConfigError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'EmbeddingConfigError';
  }
}

/** An item as the semantic index reads it. */
export interface IndexableRow extends SearchRow {
  created_at: string;
}

/** An item with its best similarity to the query. */
export interface SemanticRow extends IndexableRow {
  score: number;
}

export async function requireOpenAiKey(): Promise<string> {
  const key = (await loadSettings()).task_openai_api_key.trim();
  if (!key) throw new EmbeddingConfigError(MISSING_KEY);
  return key;
}

interface EmbeddingsAnswer {
  data?: { index?: unknown; embedding?: unknown }[];
}

// The vectors of one batch in input order. An answer that does not hold
// exactly one vector per text (by its indexes, when it gives them) fails the
// batch: storing it would put vectors against the wrong chunks.
function batchVectors(answer: EmbeddingsAnswer, size: number): number[][] {
  const data = Array.isArray(answer.data) ? answer.data : [];
  const mismatch = () => new Error(`OpenAI API error: ${data.length} embeddings answered for ${size} texts`);
  if (data.length !== size) throw mismatch();
  const vectors: number[][] = new Array(size);
  data.forEach((entry, position) => {
    const index = entry.index === undefined ? position : entry.index;
    if (typeof index !== 'number' || !Number.isInteger(index) || index < 0 || index >= size || vectors[index]) {
      throw mismatch();
    }
    const vector = entry.embedding;
    if (!Array.isArray(vector) || !vector.every((value) => typeof value === 'number')) throw mismatch();
    vectors[index] = vector;
  });
  return vectors;
}

/** One vector per text, in input order, in batches of ten requested one after another. */
export async function embedTexts(texts: readonly string[]): Promise<number[][]> {
  const key = await requireOpenAiKey();
  const vectors: number[][] = [];
  for (let at = 0; at < texts.length; at += EMBEDDING_BATCH) {
    const batch = texts.slice(at, at + EMBEDDING_BATCH);
    const response = await fetch(EMBEDDINGS_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${key}` },
      body: JSON.stringify({ model: EMBEDDING_MODEL, input: batch, dimensions: EMBEDDING_DIMENSIONS }),
      connectTimeout: CONNECT_TIMEOUT_MS,
      idleTimeout: IDLE_TIMEOUT_MS,
    });
    if (!response.ok) throw new EmbeddingConfigError(`OpenAI API error: ${response.status}`);
    vectors.push(...batchVectors(await response.json<EmbeddingsAnswer>(), batch.length));
  }
  return vectors;
}

/** Chunks of 1000 characters starting every 800, the last one reaching the text's end. */
export function chunkText(text: string): string[] {
  const trimmed = text.trim();
  if (!trimmed) return [];
  if (trimmed.length <= CHUNK_CHARS) return [trimmed];
  const chunks: string[] = [];
  for (let start = 0; ; start += CHUNK_CHARS - CHUNK_OVERLAP) {
    chunks.push(trimmed.slice(start, start + CHUNK_CHARS));
    if (start + CHUNK_CHARS >= trimmed.length) return chunks;
  }
}

/** SHA-256 of the folder name, title and content, as 64 lower-case hex digits. */
export async function itemContentHash(row: IndexableRow): Promise<string> {
  const text = `${row.project_name}\n${row.title}\n${row.content}`;
  return globalThis.crypto?.subtle ? sha256Hex(text) : sha256Fallback(text);
}

function embeddingText(row: IndexableRow): string {
  return `[${row.project_name}] ${row.title}\n${row.content}`.trim();
}

const INDEXABLE_SELECT = `SELECT i.id, i.project_id, i.kind, i.title, i.content, i.hidden, i.created_at, i.updated_at,
  p.name AS project_name FROM project_items i JOIN projects p ON p.id = i.project_id`;

function toIndexableRow(row: Row): IndexableRow {
  return { ...toSearchRow(row), created_at: (row.created_at as string | null) ?? '' };
}

/** Every item with its folder's name, hidden ones included, by id. */
export async function loadIndexableItems(): Promise<IndexableRow[]> {
  const db = await getDb();
  return (await db.select<Row[]>(`${INDEXABLE_SELECT} ORDER BY i.id`)).map(toIndexableRow);
}

async function dropFromIndex(itemId: number): Promise<void> {
  const db = await getDb();
  await db.execute('DELETE FROM item_embeddings WHERE item_id = ?', [itemId]);
  await db.execute('DELETE FROM item_rag_index WHERE item_id = ?', [itemId]);
}

/** Embeds the item again unless its content hash equals the stored one. */
export async function indexItem(row: IndexableRow, storedHash: string | null | undefined): Promise<void> {
  const hash = await itemContentHash(row);
  if (hash === storedHash) return;
  const db = await getDb();
  await db.execute('DELETE FROM item_embeddings WHERE item_id = ?', [row.id]);
  const chunks = chunkText(embeddingText(row));
  const vectors = await embedTexts(chunks);
  for (let index = 0; index < chunks.length; index++) {
    await db.execute('INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, ?, ?)', [
      row.id,
      index,
      JSON.stringify(vectors[index]),
    ]);
  }
  await db.execute(
    `INSERT INTO item_rag_index (item_id, content_hash, chunk_count, indexed_at) VALUES (?, ?, ?, ?)
     ON CONFLICT(item_id) DO UPDATE SET content_hash = excluded.content_hash,
       chunk_count = excluded.chunk_count, indexed_at = excluded.indexed_at`,
    [row.id, hash, chunks.length, nowLocalTimestamp()],
  );
}

/** Drops deleted items from the index and embeds every changed item; the first failure stops the pass. */
export async function reindexAll(): Promise<IndexableRow[]> {
  const db = await getDb();
  const rows = await loadIndexableItems();
  const stored = new Map(
    (await db.select<{ item_id: number; content_hash: string }[]>('SELECT item_id, content_hash FROM item_rag_index')).map(
      (entry) => [entry.item_id, entry.content_hash],
    ),
  );
  const live = new Set(rows.map((row) => row.id));
  for (const itemId of stored.keys()) if (!live.has(itemId)) await dropFromIndex(itemId);
  for (const row of rows) await indexItem(row, stored.get(row.id));
  return rows;
}

export async function reindexItem(itemId: number): Promise<void> {
  const db = await getDb();
  const [row] = await db.select<Row[]>(`${INDEXABLE_SELECT} WHERE i.id = ?`, [itemId]);
  if (!row) return dropFromIndex(itemId);
  const [entry] = await db.select<{ content_hash: string }[]>('SELECT content_hash FROM item_rag_index WHERE item_id = ?', [
    itemId,
  ]);
  await indexItem(toIndexableRow(row), entry?.content_hash);
}

const pending = new Set<number>();
let timer: ReturnType<typeof setTimeout> | undefined;
let draining = false;

async function drain(): Promise<void> {
  draining = true;
  try {
    for (let next = pending.values().next(); !next.done; next = pending.values().next()) {
      pending.delete(next.value);
      try {
        await reindexItem(next.value);
      } catch (error) {
        console.warn('[rag] 닫힘 재임베딩 실패 (다음 검색 때 보정):', error);
      }
    }
  } finally {
    draining = false;
  }
}

/** Re-embeds the item 1500 ms after the last request; one drain at a time takes every queued id in order. */
export function queueReindex(itemId: number): void {
  pending.add(itemId);
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = undefined;
    if (!draining) void drain();
  }, REINDEX_DEBOUNCE_MS);
}

export function cosineSimilarity(a: readonly number[], b: readonly number[]): number {
  let dot = 0;
  let normA = 0;
  let normB = 0;
  for (let i = 0; i < a.length; i++) {
    dot += a[i] * (b[i] ?? 0);
    normA += a[i] * a[i];
  }
  for (const value of b) normB += value * value;
  const norms = Math.sqrt(normA) * Math.sqrt(normB);
  return norms === 0 ? 0 : dot / norms;
}

/** Items ranked by the best similarity of any of their chunks to the query, at least 0.45, best first. */
export async function semanticSearch(query: string, n = 10): Promise<SemanticRow[]> {
  const rows = await reindexAll();
  const [queryVector] = await embedTexts([query]);
  const db = await getDb();
  const best = new Map<number, number>();
  for (const chunk of await db.select<{ item_id: number; embedding: string }[]>(
    'SELECT item_id, embedding FROM item_embeddings',
  )) {
    const score = Math.round(cosineSimilarity(queryVector, JSON.parse(chunk.embedding) as number[]) * 10_000) / 10_000;
    if (score > (best.get(chunk.item_id) ?? -Infinity)) best.set(chunk.item_id, score);
  }
  const byId = new Map(rows.map((row) => [row.id, row]));
  return [...best]
    .filter(([itemId, score]) => score >= SEMANTIC_MIN_SCORE && byId.has(itemId))
    .sort((a, b) => b[1] - a[1])
    .slice(0, n)
    .map(([itemId, score]) => ({ ...byId.get(itemId)!, score }));
}
