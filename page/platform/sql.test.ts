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

  test("failures reject with SQLite's text itself", async () => {
    const { Database } = await withBridge(({ command }) => {
      if (command === 'plugin:sql|load') return 'sqlite:corvik-note.db';
      throw 'UNIQUE constraint failed: projects.uid';
    });
    const db = await Database.load('sqlite:corvik-note.db');
    await expect(db.execute('INSERT ...')).rejects.toBe('UNIQUE constraint failed: projects.uid');
  });
});
