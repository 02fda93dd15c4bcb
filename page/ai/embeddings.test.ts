// The semantic index against a real SQLite and the embeddings fake, reached
// through the test host override as the program reaches it.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { fakeEmbedding, startEmbeddingsServer, type EmbeddingsServer } from '../../tests/fakes/embeddingsServer';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { saveSettings } from '../data/settings';
import {
  EMBEDDING_DIMENSIONS,
  chunkText,
  cosineSimilarity,
  embedTexts,
  queueReindex,
  semanticSearch,
} from './embeddings';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);

const KEY = 'sk-test-key';
const { sql } = useSqlFacility();
let server: EmbeddingsServer;

beforeAll(async () => {
  server = await startEmbeddingsServer({ key: KEY });
  vi.stubEnv('NILK_TEST_HOSTS', `api.openai.com=${server.origin}`);
});
afterAll(async () => {
  vi.unstubAllEnvs();
  await server.close();
});
beforeEach(async () => {
  server.requests.length = 0;
  await saveSettings({ task_openai_api_key: KEY });
});

const db = () => sql.database();
function folder(name: string): number {
  return Number(db().prepare('INSERT INTO projects (name) VALUES (?)').run(name).lastInsertRowid);
}
function card(projectId: number, title: string, content = ''): number {
  return Number(
    db().prepare('INSERT INTO project_items (project_id, kind, title, content) VALUES (?, ?, ?, ?)').run(projectId, 'memo', title, content)
      .lastInsertRowid,
  );
}
const embeddedInputs = () => server.requests.flatMap((request) => request.input);
const storedChunks = (itemId: number) =>
  db().prepare('SELECT chunk_idx FROM item_embeddings WHERE item_id = ? ORDER BY chunk_idx').all(itemId).length;
const indexRow = (itemId: number) =>
  db().prepare('SELECT content_hash, chunk_count FROM item_rag_index WHERE item_id = ?').get(itemId) as
    | { content_hash: string; chunk_count: number }
    | undefined;

describe('chunkText', () => {
  const starts = (length: number) => {
    const text = Array.from({ length }, (_, i) => String.fromCharCode(0xac00 + i)).join('');
    return chunkText(text).map((chunk) => [text.indexOf(chunk), chunk.length]);
  };
  test.each<[number, number[][]]>([
    [1000, [[0, 1000]]],
    [1001, [[0, 1000], [800, 201]]],
    [2600, [[0, 1000], [800, 1000], [1600, 1000]]],
    [2601, [[0, 1000], [800, 1000], [1600, 1000], [2400, 201]]],
  ])('%i characters', (length, expected) => {
    expect(starts(length)).toEqual(expected);
  });
  test('blank text has no chunks', () => {
    expect(chunkText('  \n ')).toEqual([]);
    expect(chunkText('  a ')).toEqual(['a']);
  });
});

test('cosineSimilarity is 0 for a zero vector', () => {
  expect(cosineSimilarity([1, 0], [0, 0])).toBe(0);
  expect(cosineSimilarity([1, 1], [2, 2])).toBeCloseTo(1);
});

describe('embedTexts', () => {
  test('batches of ten with the model, the dimensions and the key', async () => {
    const texts = Array.from({ length: 23 }, (_, i) => `text ${i}`);
    const vectors = await embedTexts(texts);
    expect(vectors).toHaveLength(23);
    expect(vectors[0]).toHaveLength(EMBEDDING_DIMENSIONS);
    expect(server.requests.map((request) => request.input.length)).toEqual([10, 10, 3]);
    expect(server.requests[0]).toMatchObject({
      authorization: `Bearer ${KEY}`,
      model: 'text-embedding-3-large',
      dimensions: 3072,
    });
    expect(embeddedInputs()).toEqual(texts);
  });

  test('no key: the key message, and nothing is sent', async () => {
    await saveSettings({ task_openai_api_key: '   ' });
    await expect(semanticSearch('x')).rejects.toMatchObject({
      name: 'EmbeddingConfigError',
      message: 'OpenAI API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.',
    });
    expect(server.requests).toEqual([]);
  });

  test.each([
    [{ kind: 'status', status: 500 } as const, 'OpenAI API error: 500'],
    [{ kind: 'shortAnswer' } as const, 'OpenAI API error: 1 embeddings answered for 2 texts'],
    [{ kind: 'repeatedIndex' } as const, 'OpenAI API error: 2 embeddings answered for 2 texts'],
  ])('a refused or mismatched answer fails the batch: %j', async (fault, message) => {
    server.fail(fault);
    await expect(embedTexts(['a b', 'c d'])).rejects.toThrow(message);
  });
});

describe('semanticSearch', () => {
  test('embeds everything first, then only the query while nothing changed', async () => {
    const f = folder('회의');
    const near = card(f, '주간 회의록', '회의록 정리');
    const far = card(f, '장보기', '우유 계란');
    const found = await semanticSearch('회의록 정리');
    expect(found.map((row) => row.id)).toEqual([near]);
    expect(found[0]).toMatchObject({ project_name: '회의', title: '주간 회의록', hidden: false });
    expect(found[0].score).toBeGreaterThanOrEqual(0.45);
    expect(embeddedInputs()).toEqual(['[회의] 주간 회의록\n회의록 정리', '[회의] 장보기\n우유 계란', '회의록 정리']);
    expect(indexRow(far)?.chunk_count).toBe(1);

    server.requests.length = 0;
    await semanticSearch('회의록 정리');
    expect(server.requests).toHaveLength(1);
    expect(embeddedInputs()).toEqual(['회의록 정리']);
  });

  test('a renamed folder re-embeds its items; a deleted item leaves the index', async () => {
    const f = folder('old');
    const kept = card(f, 'a', 'alpha');
    const gone = card(f, 'b', 'beta');
    await semanticSearch('alpha');
    const hash = indexRow(kept)!.content_hash;
    db().prepare('UPDATE projects SET name = ? WHERE id = ?').run('new', f);
    db().prepare('DELETE FROM project_items WHERE id = ?').run(gone);
    server.requests.length = 0;
    await semanticSearch('alpha');
    expect(embeddedInputs()).toEqual(['[new] a\nalpha', 'alpha']);
    expect(indexRow(kept)!.content_hash).not.toBe(hash);
    expect(indexRow(gone)).toBeUndefined();
    expect(storedChunks(gone)).toBe(0);
  });

  test('a mismatched batch stores nothing against the item, and the next search repairs it', async () => {
    const f = folder('f');
    const long = card(f, 'long', '가'.repeat(900) + '나'.repeat(900));
    server.fail({ kind: 'shortAnswer' });
    await expect(semanticSearch('가가')).rejects.toThrow('embeddings answered');
    expect(storedChunks(long)).toBe(0);
    expect(indexRow(long)).toBeUndefined();

    expect((await semanticSearch('가가가가')).map((row) => row.id)).toEqual([long]);
    expect(storedChunks(long)).toBe(3);
    expect(indexRow(long)?.chunk_count).toBe(3);
  });

  test('items are read a group of ids at a time: every item is embedded, and the last one is found', async () => {
    const f = folder('f');
    const insert = db().prepare("INSERT INTO project_items (project_id, kind, title, content) VALUES (?, 'memo', ?, ?)");
    db().transaction(() => {
      for (let i = 0; i < 1100; i++) insert.run(f, `card ${i}`, i === 1099 ? '마지막 메모의 고유한 문장' : `text ${i}`);
    })();
    const found = await semanticSearch('마지막 메모의 고유한 문장', 1);
    expect(found.map((row) => row.title)).toEqual(['card 1099']);
    expect(db().prepare('SELECT count(*) AS n FROM item_rag_index').get()).toEqual({ n: 1100 });
  });
});

describe('the first index of many items', () => {
  // Its own fake, answering after 100 ms, a request whose texts hold "slow" last, so that answers come back out of order.
  let slow: EmbeddingsServer;
  beforeAll(async () => {
    slow = await startEmbeddingsServer({
      key: KEY,
      latencyMs: (input) => (input.some((text) => text.includes('slow')) ? 600 : input.some((text) => text.includes('late')) ? 150 : 100),
    });
  });
  afterAll(() => slow.close());
  beforeEach(() => vi.stubEnv('NILK_TEST_HOSTS', `api.openai.com=${slow.origin}`));
  afterEach(() => vi.stubEnv('NILK_TEST_HOSTS', `api.openai.com=${server.origin}`));

  const storedVectors = (itemId: number) =>
    (db().prepare('SELECT embedding FROM item_embeddings WHERE item_id = ? ORDER BY chunk_idx').all(itemId) as { embedding: string }[]).map(
      (row) => JSON.parse(row.embedding) as number[],
    );

  test('chunks of many items go ten to a request, three requests at once, and each vector lands on its own chunk', async () => {
    const f = folder('f');
    const long = Array.from({ length: 2600 }, (_, i) => String.fromCharCode(0xac00 + (i % 400))).join('');
    const items = Array.from({ length: 35 }, (_, i) => (i === 4 ? card(f, 'long', long) : card(f, i === 0 ? 'slow' : `card ${i}`, `text ${i}`)));
    await semanticSearch('card');
    // 34 one-chunk items and one of four chunks (2609 characters with its folder and title): 38 texts in four
    // requests, the first answered last; then the query.
    expect(slow.requests.map((request) => request.input.length).sort((a, b) => a - b)).toEqual([1, 8, 10, 10, 10]);
    expect(slow.mostInFlight).toBe(3);
    for (const id of items) {
      const row = db().prepare('SELECT title, content FROM project_items WHERE id = ?').get(id) as { title: string; content: string };
      const chunks = chunkText(`[f] ${row.title}\n${row.content}`);
      expect([id, storedVectors(id)]).toEqual([id, chunks.map((chunk) => fakeEmbedding(chunk, EMBEDDING_DIMENSIONS))]);
      expect(indexRow(id)?.chunk_count).toBe(chunks.length);
    }
  });

  test('a refused request stops the pass: answers before it are stored, its items lose their vectors, the next search embeds the rest', async () => {
    const f = folder('f');
    // Three requests of ten: the first answers at once, the second ("late") is refused, the third ("slow") answers after that.
    const items = Array.from({ length: 30 }, (_, i) => card(f, i === 10 ? 'late' : i === 20 ? 'slow' : `card ${i}`, 'old'));
    await semanticSearch('card');
    const oldHashes = new Map(items.map((id) => [id, indexRow(id)!.content_hash]));
    db().prepare("UPDATE project_items SET content = 'new'").run();
    slow.requests.length = 0;
    slow.failWhen((input) => input.includes('[f] late\nnew'), { kind: 'status', status: 500 });
    await expect(semanticSearch('card')).rejects.toThrow('OpenAI API error: 500');

    const state = (id: number) => [storedChunks(id), indexRow(id)!.content_hash === oldHashes.get(id)];
    expect(items.slice(0, 10).map(state)).toEqual(Array(10).fill([1, false]));
    expect(items.slice(10, 20).map(state)).toEqual(Array(10).fill([0, true]));
    expect(items.slice(20).map(state)).toEqual(Array(10).fill([1, true]));

    slow.requests.length = 0;
    await semanticSearch('card');
    expect(slow.requests.flatMap((request) => request.input).sort()).toEqual(
      [...items.slice(10).map((_, i) => (i === 0 ? '[f] late\nnew' : i === 10 ? '[f] slow\nnew' : `[f] card ${i + 10}\nnew`)), 'card'].sort(),
    );
    expect(items.map((id) => storedChunks(id))).toEqual(Array(30).fill(1));
  });
});

describe('queueReindex', () => {
  test('ids queued within 1.5 s are embedded once each, one by one', async () => {
    const f = folder('f');
    const items = Array.from({ length: 10 }, (_, i) => card(f, `card ${i}`));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      for (const id of items) queueReindex(id);
      queueReindex(items[0]);
      vi.advanceTimersByTime(1499);
      expect(server.requests).toEqual([]);
      vi.advanceTimersByTime(1);
    } finally {
      vi.useRealTimers();
    }
    await vi.waitFor(() => items.forEach((id) => expect(indexRow(id)?.chunk_count).toBe(1)), { timeout: 5000 });
    expect(server.requests.map((request) => request.input)).toEqual(items.map((_, i) => [`[f] card ${i}`]));
    items.forEach((id) => expect(storedChunks(id)).toBe(1));
  });

  test('a failed re-embedding is logged and the drain goes on; a deleted item is dropped', async () => {
    const f = folder('f');
    const [first, second] = [card(f, 'one'), card(f, 'two')];
    await semanticSearch('one');
    db().prepare('UPDATE project_items SET title = ? WHERE id IN (?, ?)').run('changed', first, second);
    const third = card(f, 'three');
    await semanticSearch('one');
    db().prepare('DELETE FROM project_items WHERE id = ?').run(third);
    db().prepare('UPDATE project_items SET content = ? WHERE id IN (?, ?)').run('new', first, second);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    server.fail({ kind: 'status', status: 503 });
    server.requests.length = 0;
    for (const id of [first, second, third]) queueReindex(id);
    await vi.waitFor(() => expect(indexRow(third)).toBeUndefined(), { timeout: 5000 });
    expect(server.requests).toHaveLength(2);
    expect(warn).toHaveBeenCalledWith('[rag] 닫힘 재임베딩 실패 (다음 검색 때 보정):', expect.anything());
    expect(storedChunks(first)).toBe(0);
    expect(storedChunks(second)).toBe(1);
    expect(storedChunks(third)).toBe(0);
    warn.mockRestore();
  });
});
