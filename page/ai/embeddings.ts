// Semantic search over all items: each item is cut into overlapping chunks,
// each chunk embedded by the OpenAI embeddings API and stored as JSON text.
// The index is brought up to date by content hash before every search, and
// for one item shortly after its card editor closes. The page writes every
// row; the two reads that touch every item or every vector (which items
// changed, which are nearest the query) run in the shell beside the
// database, so that only their answers cross the bridge.
//
// Index invariants (item_rag_index / item_embeddings):
// 1. An index row's hash is the hash of the text its vectors were made from;
//    it is upserted after every chunk's vector is stored, in the same call.
// 2. A failed request or write leaves the items it carried without vectors
//    and with their old index row, so the hash differs and the next pass
//    embeds them again.
// 3. Rows of deleted items are dropped by `reindexAll` and `reindexItem`.
import { getDb } from '../data/db';
import { placeholders } from '../data/queries';
import type { Row } from '../data/records';
import { loadSettings } from '../data/settings';
import { nowLocalTimestamp } from '../data/timestamp';
import { fetch } from '../platform/http';
import type { Statement } from '../platform/sql';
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
// Requests out at once while the index is brought up to date.
const REQUESTS_IN_FLIGHT = 3;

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

// One request of at most ten texts; their vectors in input order.
async function requestVectors(key: string, texts: readonly string[]): Promise<number[][]> {
  const response = await fetch(EMBEDDINGS_URL, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${key}` },
    body: JSON.stringify({ model: EMBEDDING_MODEL, input: texts, dimensions: EMBEDDING_DIMENSIONS }),
    connectTimeout: CONNECT_TIMEOUT_MS,
    idleTimeout: IDLE_TIMEOUT_MS,
  });
  if (!response.ok) throw new EmbeddingConfigError(`OpenAI API error: ${response.status}`);
  return batchVectors(await response.json<EmbeddingsAnswer>(), texts.length);
}

/** One vector per text, in input order, in batches of ten requested one after another. */
export async function embedTexts(texts: readonly string[]): Promise<number[][]> {
  const key = await requireOpenAiKey();
  const vectors: number[][] = [];
  for (let at = 0; at < texts.length; at += EMBEDDING_BATCH) {
    vectors.push(...(await requestVectors(key, texts.slice(at, at + EMBEDDING_BATCH))));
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

// Statements of one call stay well below SQLite's limit of bound values.
const IDS_PER_STATEMENT = 500;
const ROWS_PER_INSERT = 300;

function inGroups<T>(list: readonly T[], size: number): T[][] {
  return Array.from({ length: Math.ceil(list.length / size) }, (_, at) => list.slice(at * size, (at + 1) * size));
}

/** The items of these ids that exist, with their folder's name, hidden ones included, by id. */
export async function loadIndexableItems(itemIds: readonly number[]): Promise<IndexableRow[]> {
  const db = await getDb();
  const rows: IndexableRow[] = [];
  // A group of items at a time, so that no single answer holds every memo's text.
  for (const ids of inGroups(itemIds, IDS_PER_STATEMENT)) {
    rows.push(...(await db.select<Row[]>(`${INDEXABLE_SELECT} WHERE i.id IN (${placeholders(ids.length)})`, ids)).map(toIndexableRow));
  }
  return rows.sort((a, b) => a.id - b.id);
}

function deleteVectors(itemIds: readonly number[]): Statement[] {
  return inGroups(itemIds, IDS_PER_STATEMENT).map((ids) => ({
    query: `DELETE FROM item_embeddings WHERE item_id IN (${placeholders(ids.length)})`,
    values: ids,
  }));
}

async function dropFromIndex(itemIds: readonly number[]): Promise<void> {
  if (itemIds.length === 0) return;
  const db = await getDb();
  await db.batch([
    ...deleteVectors(itemIds),
    ...inGroups(itemIds, IDS_PER_STATEMENT).map((ids) => ({
      query: `DELETE FROM item_rag_index WHERE item_id IN (${placeholders(ids.length)})`,
      values: ids,
    })),
  ]);
}

/** An item whose text changed since it was embedded, with its new hash. */
interface ChangedItem {
  row: IndexableRow;
  hash: string;
}

interface Embedding extends ChangedItem {
  chunks: string[];
  vectors: number[][];
  /** Chunks whose vector has not come yet. */
  missing: number;
}

/**
 * The items' rows: their old vectors deleted, the new ones inserted in chunk
 * order, then their index rows upserted. One call, each statement committing
 * by itself, so a failure part-way leaves the old index row and the next
 * pass embeds the item again.
 */
async function storeEmbeddings(done: readonly Embedding[]): Promise<void> {
  const vectors = done.flatMap((item) => item.vectors.map((vector, index) => [item.row.id, index, JSON.stringify(vector)]));
  const indexedAt = nowLocalTimestamp();
  const db = await getDb();
  await db.batch([
    ...deleteVectors(done.map((item) => item.row.id)),
    ...inGroups(vectors, ROWS_PER_INSERT).map((rows) => ({
      query: `INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES ${rows.map(() => '(?, ?, ?)').join(', ')}`,
      values: rows.flat(),
    })),
    ...inGroups(done, ROWS_PER_INSERT).map((items) => ({
      query: `INSERT INTO item_rag_index (item_id, content_hash, chunk_count, indexed_at) VALUES ${items.map(() => '(?, ?, ?, ?)').join(', ')}
        ON CONFLICT(item_id) DO UPDATE SET content_hash = excluded.content_hash,
          chunk_count = excluded.chunk_count, indexed_at = excluded.indexed_at`,
      values: items.flatMap((item) => [item.row.id, item.hash, item.chunks.length, indexedAt]),
    })),
  ]);
}

/**
 * Embeds the items and stores them. Their chunks go out in item order, ten
 * to a request, a few requests at once; an item is stored as soon as its
 * last vector is here, while later requests are still out. The first
 * failure stops the pass: nothing more is sent, answers that come after it
 * are dropped, the items of the failed request (or write) are left without
 * vectors and with their old index row, so the next pass embeds them again,
 * and the failure is passed on.
 */
async function embedItems(changed: readonly ChangedItem[]): Promise<void> {
  if (changed.length === 0) return;
  const key = await requireOpenAiKey();
  const items: Embedding[] = changed.map(({ row, hash }) => {
    const chunks = chunkText(embeddingText(row));
    return { row, hash, chunks, vectors: new Array<number[]>(chunks.length), missing: chunks.length };
  });
  const slots = items.flatMap((item) => item.chunks.map((text, index) => ({ item, index, text })));
  const requests = inGroups(slots, EMBEDDING_BATCH);

  let failure = null as { error: unknown; items: Embedding[]; fromWrite: boolean } | null;
  let writes = Promise.resolve();
  let queuedWrites = 0;
  // An answer that came before the first failure is stored; one after it is dropped.
  const store = (done: Embedding[]) => {
    if (failure) return;
    queuedWrites++;
    writes = writes.then(async () => {
      try {
        if (!failure?.fromWrite) await storeEmbeddings(done);
      } catch (error) {
        failure ??= { error, items: done, fromWrite: true };
      } finally {
        queuedWrites--;
      }
    });
  };

  let next = 0;
  const sender = async () => {
    while (!failure && next < requests.length) {
      const request = requests[next++];
      let vectors: number[][];
      try {
        vectors = await requestVectors(key, request.map((slot) => slot.text));
      } catch (error) {
        failure ??= { error, items: [...new Set(request.map((slot) => slot.item))], fromWrite: false };
        return;
      }
      const done: Embedding[] = [];
      request.forEach((slot, at) => {
        slot.item.vectors[slot.index] = vectors[at];
        if (--slot.item.missing === 0) done.push(slot.item);
      });
      if (done.length > 0) store(done);
      // Answers wait for the database at most a few writes behind.
      if (queuedWrites > REQUESTS_IN_FLIGHT) await writes;
    }
  };
  await Promise.all(Array.from({ length: Math.min(REQUESTS_IN_FLIGHT, requests.length) }, sender));
  await writes;
  if (failure) {
    const db = await getDb();
    await db.batch(deleteVectors(failure.items.map((item) => item.row.id))).catch(() => undefined);
    throw failure.error;
  }
}

/** Embeds the item again unless its content hash equals the stored one. */
export async function indexItem(row: IndexableRow, storedHash: string | null | undefined): Promise<void> {
  const hash = await itemContentHash(row);
  if (hash !== storedHash) await embedItems([{ row, hash }]);
}

/** Drops deleted items from the index and embeds every changed item; the first failure stops the pass. */
export async function reindexAll(): Promise<void> {
  const db = await getDb();
  const { changed, gone } = await db.staleItems();
  await dropFromIndex(gone);
  const rows = await loadIndexableItems(changed);
  const hashes = await Promise.all(rows.map(itemContentHash));
  await embedItems(rows.map((row, at) => ({ row, hash: hashes[at] })));
}

export async function reindexItem(itemId: number): Promise<void> {
  const [row] = await loadIndexableItems([itemId]);
  if (!row) return dropFromIndex([itemId]);
  const db = await getDb();
  const [entry] = await db.select<{ content_hash: string }[]>('SELECT content_hash FROM item_rag_index WHERE item_id = ?', [
    itemId,
  ]);
  await indexItem(row, entry?.content_hash);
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
  await reindexAll();
  const [queryVector] = await embedTexts([query]);
  const db = await getDb();
  const near = await db.nearestItems(queryVector, n, SEMANTIC_MIN_SCORE);
  const rows = new Map((await loadIndexableItems(near.map((item) => item.item_id))).map((row) => [row.id, row]));
  // An item deleted since the shell read it is left out.
  return near.flatMap(({ item_id, score }) => {
    const row = rows.get(item_id);
    return row ? [{ ...row, score }] : [];
  });
}
