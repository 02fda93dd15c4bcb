// The engine's pure decisions: path classes, pull order, what a full push
// reads or uploads, what a remote change calls for, and the cursor.
import { describe, expect, test } from 'vitest';
import type { SyncChange } from './client';
import {
  cursorAfterPull,
  deletionTime,
  orderChanges,
  planReconnect,
  planFullPush,
  pullPriority,
  planServerRepair,
  remoteChangeAction,
  syncFileClass,
  type SyncStateEntry,
} from './planSync';

const row = (rel_path: string, fields: Partial<SyncStateEntry> = {}): SyncStateEntry => ({
  rel_path,
  file_id: `id:${rel_path}`,
  last_synced_hash: 'h',
  remote_updated_ms: 100,
  deleted: 0,
  ...fields,
});
const rowsOf = (...rows: SyncStateEntry[]) => new Map(rows.map((r) => [r.rel_path, r]));

describe('syncFileClass', () => {
  test.each([
    ['notes/a.uid/_folder.md', 'text'],
    ['.corviknote/tombstones/0123456789abcdef.json', 'text'],
    ['attachments/2024-01/0123456789abcdef.json', 'text'],
    ['attachments/2024-01/0123456789abcdef.png', 'binary'],
    ['attachments/2024-01', 'binary'],
    ['notes/a.txt', 'unsupported'],
    ['notes/a.MD', 'unsupported'],
    ['vault.json.bak', 'unsupported'],
  ])('%s is %s', (rel, expected) => expect(syncFileClass(rel)).toBe(expected));
});

describe('pull order', () => {
  test.each([
    ['notes/A.u/_folder.md', 0.03],
    ['notes/A.u/B.u/C.u/_folder.md', 0.05],
    ['notes/A.u/item.v.md', 1],
    ['.corviknote/cards/u.json', 2],
    ['attachments/2024-01/u.json', 3],
    ['attachments/2024-01/u.png', 4],
    ['.corviknote/tombstones/u.json', 5],
    ['.corviknote/summaries/u.json', 6],
  ])('%s ranks %d', (rel, rank) => expect(pullPriority(rel)).toBeCloseTo(rank));

  test('folders before items before tombstones; unknown ids by kind; ties by seq', () => {
    const paths: Record<string, string> = {
      t: '.corviknote/tombstones/u.json',
      i: 'notes/A.u/item.v.md',
      f2: 'notes/A.u/B.u/_folder.md',
      f1: 'notes/A.u/_folder.md',
      c: '.corviknote/cards/u.json',
    };
    const change = (fileId: string, seq: number, deleted = false): SyncChange => ({ fileId, seq, deleted, updatedMs: 1 });
    const ordered = orderChanges(
      [change('t', 1), change('i', 2), change('new', 3), change('gone', 4, true), change('f2', 5), change('f1', 6), change('c', 7), change('i2', 8)],
      (id) => paths[id] ?? (id === 'i2' ? 'notes/A.u/other.w.md' : undefined),
    );
    expect(ordered.map((c) => c.fileId)).toEqual(['f1', 'f2', 'i', 'i2', 'new', 'c', 't', 'gone']);
  });
});

describe('planFullPush', () => {
  const scanned = (rel: string, mtime_ms = 1000, size = 10) => ({ rel, mtime_ms, size });

  test('an image is pushed only without an agreement (or after a deletion), by existence', () => {
    const plan = planFullPush(
      [scanned('attachments/m/new.png', 5, 77), scanned('attachments/m/agreed.png'), scanned('attachments/m/back.png', 6, 9)],
      rowsOf(row('attachments/m/agreed.png', { last_synced_hash: 'bin:1' }), row('attachments/m/back.png', { deleted: 1, last_synced_hash: null })),
      new Map(),
    );
    expect(plan.binaries).toEqual([
      { rel: 'attachments/m/new.png', kind: 'binary', hash: 'bin:77', timeMs: 5 },
      { rel: 'attachments/m/back.png', kind: 'binary', hash: 'bin:9', timeMs: 6 },
    ]);
    expect(plan.toRead).toEqual([]);
  });

  test('a text file is read unless its cached hash, at the same time and size, is the agreed one', () => {
    const cache = new Map([
      ['notes/same.md', { mtime_ms: 1000, size: 10, hash: 'h' }],
      ['notes/touched.md', { mtime_ms: 999, size: 10, hash: 'h' }],
      ['notes/edited.md', { mtime_ms: 1000, size: 10, hash: 'other' }],
      ['notes/undeleted.md', { mtime_ms: 1000, size: 10, hash: 'h' }],
    ]);
    const files = ['same', 'touched', 'edited', 'undeleted', 'uncached', 'norow'].map((n) => scanned(`notes/${n}.md`));
    const plan = planFullPush(
      files,
      rowsOf(...['same', 'touched', 'edited', 'uncached'].map((n) => row(`notes/${n}.md`)), row('notes/undeleted.md', { deleted: 1 })),
      cache,
    );
    expect(plan.toRead.map((f) => f.rel)).toEqual(['notes/touched.md', 'notes/edited.md', 'notes/undeleted.md', 'notes/uncached.md', 'notes/norow.md']);
  });

  test('agreed files missing from the scan are absent; agreed deletions are not; other files are unsupported', () => {
    const plan = planFullPush(
      [scanned('notes/a.txt'), scanned('notes/here.md')],
      rowsOf(row('notes/here.md'), row('notes/gone.md'), row('notes/deleted.md', { deleted: 1 })),
      new Map(),
    );
    expect(plan.absent.map((r) => r.rel_path)).toEqual(['notes/gone.md']);
    expect(plan.unsupported).toEqual(['notes/a.txt']);
  });
});

describe('remoteChangeAction', () => {
  const update = (updatedMs: number): SyncChange => ({ fileId: 'f', seq: 1, deleted: false, updatedMs });
  const deletion = (updatedMs: number): SyncChange => ({ ...update(updatedMs), deleted: true });

  test.each([
    ['an update of an unknown file', update(50), undefined, undefined, 'pull'],
    ['an update older than the agreement', update(99), 'notes/a.md', row('notes/a.md'), 'ignore'],
    ['an update as old as the agreement', update(100), 'notes/a.md', row('notes/a.md'), 'ignore'],
    ['a newer update', update(101), 'notes/a.md', row('notes/a.md'), 'pull'],
    ['an update newer than an agreed deletion', update(101), 'notes/a.md', row('notes/a.md', { deleted: 1 }), 'pull'],
    // a restored server lists the version before the deletion again
    ['an update older than an agreed deletion', update(50), 'notes/a.md', row('notes/a.md', { deleted: 1 }), 'ignore'],
    ['a deletion of an unknown file', deletion(500), undefined, undefined, 'ignore'],
    ['a deletion of an agreed file', deletion(101), 'notes/a.md', row('notes/a.md'), 'delete'],
    // a restored server lists a deletion that a later version here outlived
    ['a deletion older than the agreed file', deletion(50), 'notes/a.md', row('notes/a.md'), 'ignore'],
    ['a deletion already applied', deletion(100), 'notes/a.md', row('notes/a.md', { deleted: 1 }), 'ignore'],
    ['a newer deletion of a deletion', deletion(101), 'notes/a.md', row('notes/a.md', { deleted: 1 }), 'delete'],
  ] as const)('%s: %s', (_, change, path, existing, expected) => {
    expect(remoteChangeAction(change, path, existing)).toBe(expected);
  });
});

describe('planServerRepair', () => {
  const listed = (file_id: string, updatedMs: number, deleted = false): SyncChange => ({ fileId: file_id, seq: 1, deleted, updatedMs });

  test.each([
    ['a file the server lacks', row('a'), [], 'resend'],
    ['a file the server holds older', row('a'), [listed('id:a', 99)], 'resend'],
    ['a file the server holds deleted earlier', row('a'), [listed('id:a', 99, true)], 'resend'],
    ['a file the server holds as agreed', row('a'), [listed('id:a', 100)], null],
    ['a file the server holds newer (pulled already)', row('a'), [listed('id:a', 101)], null],
    ['a file of a kind never stored', row('a', { last_synced_hash: null }), [], null],
    ['a deletion the server holds alive, older', row('a', { deleted: 1, last_synced_hash: null }), [listed('id:a', 99)], 'redelete'],
    ['a deletion the server holds deleted, older', row('a', { deleted: 1, last_synced_hash: null }), [listed('id:a', 99, true)], null],
    ['a deletion of a file the server lacks', row('a', { deleted: 1, last_synced_hash: null }), [], null],
    ['a deletion the server holds alive, newer', row('a', { deleted: 1, last_synced_hash: null }), [listed('id:a', 101)], null],
  ] as const)('%s: %s', (_, agreed, list, expected) => {
    const repair = planServerRepair([agreed], [...list]);
    expect([repair.resend.map((r) => r.rel_path), repair.redelete.map((r) => r.rel_path)]).toEqual([
      expected === 'resend' ? ['a'] : [],
      expected === 'redelete' ? ['a'] : [],
    ]);
  });
});

describe('numbers', () => {
  test('a deletion is never older than what the server gave', () => {
    expect(deletionTime(5000, row('x', { remote_updated_ms: 100 }))).toBe(5000);
    expect(deletionTime(5000, row('x', { remote_updated_ms: 9000 }))).toBe(9001);
  });

  test('the cursor stops before the first change that must be retried', () => {
    expect(cursorAfterPull(40, [])).toBe(40);
    expect(cursorAfterPull(40, [33, 31, 38])).toBe(30);
  });

  test('streams that never open, or end soon, wait 1 s and double up to a minute', () => {
    const ends = [
      { livedMs: null, failed: true, brokenLine: false }, // refused
      { livedMs: 0, failed: false, brokenLine: false }, // answered 200 and ended
      { livedMs: 9_999, failed: true, brokenLine: false }, // dropped soon
    ];
    for (const end of ends) {
      const waits: number[] = [];
      let backoffMs = 1000;
      for (let i = 0; i < 9; i++) {
        const next = planReconnect(backoffMs, end);
        waits.push(next.waitMs);
        backoffMs = next.backoffMs;
      }
      expect(waits).toEqual([1000, 2000, 4000, 8000, 16_000, 32_000, 60_000, 60_000, 60_000]);
    }
  });

  test.each([
    ['ended after living 10 s is reopened at once', { livedMs: 10_000, failed: false, brokenLine: false }, 0, 1000],
    ['failed after living 10 s waits 1 s', { livedMs: 10_000, failed: true, brokenLine: false }, 1000, 2000],
    ['broken by an endless line keeps doubling', { livedMs: 600_000, failed: true, brokenLine: true }, 16_000, 32_000],
  ])('a stream %s', (_, end, waitMs, backoffMs) => {
    expect(planReconnect(16_000, end)).toEqual({ waitMs, backoffMs });
  });
});
