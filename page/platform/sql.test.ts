// The page's Database over the bridge: the argument names the native SQL
// facility reads, and its answers and failures passed through unchanged.
import { afterEach, describe, expect, test, vi } from 'vitest';

type Call = { command: string; args: Record<string, unknown> };

async function withBridge(answer: (call: Call) => unknown) {
  const calls: Call[] = [];
  vi.stubGlobal('window', {
    __NILK__: {
      invoke: async (command: string, args: Record<string, unknown>) => {
        calls.push({ command, args });
        return answer({ command, args });
      },
      registerCallback: () => 0,
      unregisterCallback: () => undefined,
    },
  });
  vi.resetModules();
  const { Database } = await import('./sql');
  return { Database, calls };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('Database', () => {
  test('statements carry the loaded URL, the query and the values', async () => {
    const { Database, calls } = await withBridge(({ command }) =>
      command === 'plugin:sql|load' ? 'sqlite:corvik-note.db' : command === 'plugin:sql|select' ? [{ n: 1 }] : { rowsAffected: 1, lastInsertId: 7 },
    );
    const db = await Database.load('sqlite:corvik-note.db');
    expect(db.path).toBe('sqlite:corvik-note.db');
    expect(await db.execute('INSERT INTO projects (name) VALUES (?)', ['a'])).toEqual({ rowsAffected: 1, lastInsertId: 7 });
    expect(await db.select<{ n: number }[]>('SELECT 1 AS n')).toEqual([{ n: 1 }]);
    expect(calls).toEqual([
      { command: 'plugin:sql|load', args: { db: 'sqlite:corvik-note.db' } },
      { command: 'plugin:sql|execute', args: { db: 'sqlite:corvik-note.db', query: 'INSERT INTO projects (name) VALUES (?)', values: ['a'] } },
      { command: 'plugin:sql|select', args: { db: 'sqlite:corvik-note.db', query: 'SELECT 1 AS n', values: [] } },
    ]);
  });

  test("the semantic index's search sends the query's doubles themselves, little-endian", async () => {
    const { Database, calls } = await withBridge(({ command }) => (command === 'plugin:sql|load' ? 'sqlite:corvik-note.db' : []));
    const db = await Database.load('sqlite:corvik-note.db');
    const vector = [0.1, 1 / 3, -0, 5e-324, -1.7976931348623157e308, 0.30000000000000004];
    await db.nearestItems(vector, 6, 0.45);
    const { vectorBase64, ...rest } = calls[1].args;
    expect(calls[1].command).toBe('plugin:sql|semantic_nearest');
    expect(rest).toEqual({ db: 'sqlite:corvik-note.db', limit: 6, minScore: 0.45 });
    const bytes = Buffer.from(vectorBase64 as string, 'base64');
    const sent = Array.from({ length: bytes.length / 8 }, (_, index) => bytes.readDoubleLE(index * 8));
    expect(sent.length).toBe(vector.length);
    sent.forEach((value, index) => expect(Object.is(value, vector[index])).toBe(true));
  });

  test('long values go in slices that keep characters whole, before the call that names them, and later calls wait for it', async () => {
    const { Database, calls } = await withBridge(({ command }) => (command === 'plugin:sql|load' ? 'sqlite:corvik-note.db' : command === 'plugin:sql|stage' ? null : []));
    const { STAGE_SLICE_CHARS } = await import('./sql');
    const { TextInParts } = await import('../text/textParts');
    const db = await Database.load('sqlite:corvik-note.db');
    // An emoji across the first slice's end, and a text in parts, one part longer than a slice.
    const long = `${'a'.repeat(STAGE_SLICE_CHARS - 1)}😀${'b'.repeat(STAGE_SLICE_CHARS)}`;
    const parts = new TextInParts(['첫 조각 ', 'c'.repeat(STAGE_SLICE_CHARS + 5), ' 끝']);
    calls.length = 0;
    const written = db.batch([
      { query: 'INSERT INTO t VALUES (?, ?)', values: [long, 'short'] },
      { query: 'UPDATE t SET a = ? WHERE b = ?', values: [parts, long] },
    ]);
    const read = db.select('SELECT 1');
    await Promise.all([written, read]);
    const staged = calls.filter((call) => call.command === 'plugin:sql|stage');
    expect(calls.map((call) => call.command).slice(staged.length)).toEqual(['plugin:sql|batch', 'plugin:sql|select']);
    const byValue = new Map<unknown, string[]>();
    for (const { args } of staged) {
      expect((args.text as string).length).toBeLessThanOrEqual(STAGE_SLICE_CHARS);
      expect(/[\ud800-\udbff]$/.test(args.text as string)).toBe(false);
      if (args.start) byValue.set(args.value, []);
      byValue.get(args.value)!.push(args.text as string);
    }
    // Each value once, whole; the statements name them.
    expect([...byValue.values()].map((slices) => slices.join(''))).toEqual([long, parts.join()]);
    const [first, second] = [...byValue.keys()];
    expect(calls.find((call) => call.command === 'plugin:sql|batch')!.args.statements).toEqual([
      { query: 'INSERT INTO t VALUES (?, ?)', values: [{ staged: first }, 'short'], group: 0 },
      { query: 'UPDATE t SET a = ? WHERE b = ?', values: [{ staged: second }, { staged: first }], group: 0 },
    ]);
  });

  test('a slice the shell refuses fails the call that names the value, which is never sent, and later calls still go', async () => {
    const refusal = '긴 값을 받을 수 없습니다: 저장을 기다리는 값이 모두 256MiB를 넘습니다';
    const { Database, calls } = await withBridge(({ command, args }) => {
      if (command === 'plugin:sql|load') return 'sqlite:corvik-note.db';
      if (command === 'plugin:sql|stage') throw args.start ? refusal : '나누어 보낸 긴 값이 없습니다';
      return [];
    });
    const { STAGE_SLICE_CHARS } = await import('./sql');
    const db = await Database.load('sqlite:corvik-note.db');
    await expect(db.execute('INSERT INTO t VALUES (?)', ['x'.repeat(STAGE_SLICE_CHARS * 3)])).rejects.toBe(refusal);
    expect(await db.select('SELECT 1')).toEqual([]);
    expect(calls.map((call) => call.command).filter((command) => command !== 'plugin:sql|stage')).toEqual([
      'plugin:sql|load',
      'plugin:sql|select',
    ]);
  });

  test("failures reject with SQLite's text itself", async () => {
    const { Database } = await withBridge(({ command }) => {
      if (command === 'plugin:sql|load') return 'sqlite:corvik-note.db';
      throw 'UNIQUE constraint failed: projects.uid';
    });
    const db = await Database.load('sqlite:corvik-note.db');
    await expect(db.execute('INSERT ...')).rejects.toBe('UNIQUE constraint failed: projects.uid');
  });
});
