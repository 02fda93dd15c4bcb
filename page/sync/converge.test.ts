// Several devices of one account (each its own vault and database) against
// one fake server: after edits, deletions and conflicts every vault ends equal
// to the server, and no edit that should win is lost. The seeded runs mix in
// stream outages (ended, dropped, silent streams, a server that does not
// repeat its seq on open) and failing and delayed requests.
//
// The long run (thousands of steps, not part of ./test):
//   SYNC_SOAK_STEPS=5000 SYNC_SOAK_SEEDS=1,2,3 npx vitest run page/sync/converge.test.ts -t seed
import { setTimeout as realDelay } from 'node:timers/promises';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeSyncServer } from '../../tests/fakes/syncServer';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { makeDevice, type TestDevice } from '../../tests/support/syncDevice';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);

import { openEnvelope } from './envelope';
import { deriveSyncKeys, type SyncKeys } from './keys';

const { sql } = useSqlFacility();

let keys: SyncKeys;
let server: FakeSyncServer;
let devices: TestDevice[] = [];

beforeAll(async () => {
  keys = await deriveSyncKeys('converge', 'passkey');
});

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  server = await FakeSyncServer.start({ keepAliveMs: 0, clock: () => Date.now() });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(async () => {
  for (const device of devices) await device.dispose();
  devices = [];
  await server.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function startDevices(...names: string[]): Promise<TestDevice[]> {
  devices = names.map((name) => makeDevice(name, server, keys, sql));
  for (const device of devices) await device.engine.start();
  await idle();
  return devices;
}

async function idle(): Promise<void> {
  for (const device of devices) await device.engine.idle();
}

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await idle();
}

/** The server's live files, decrypted: path → text. */
async function serverState(): Promise<Map<string, string>> {
  const state = new Map<string, string>();
  for (const [fileId, stored] of server.files(keys.accountId)) {
    if (stored.deleted) continue;
    const { rel, body } = await openEnvelope(keys, fileId, stored.blob);
    state.set(rel, new TextDecoder().decode(body));
  }
  return state;
}

function notes(device: TestDevice): Map<string, string> {
  const state = new Map<string, string>();
  for (const [rel, bytes] of device.vault.snapshot()) if (rel.startsWith('notes/')) state.set(rel, bytes.toString('utf8'));
  return state;
}

const sorted = (state: Map<string, string>) => [...state].sort(([a], [b]) => a.localeCompare(b));

/**
 * Lets the devices settle on their own (bounded): pushes fall due, the full
 * push runs, announcements and the periodic check pull, streams reconnect.
 */
async function converge(): Promise<void> {
  for (let round = 0; round < 24; round++) {
    await advance(31_000);
    await realDelay(20); // announcements in flight reach the engines
    await idle();
    const expected = sorted(await serverState());
    if (devices.every((device) => JSON.stringify(sorted(notes(device))) === JSON.stringify(expected))) return;
  }
}

/** Whether every device equals the server within `ms`, moving the clock a second at a time. */
async function equalWithin(ms: number): Promise<boolean> {
  for (let elapsed = 0; elapsed <= ms; elapsed += 1000) {
    await realDelay(10); // what is on the wire arrives before the clock moves on
    await idle();
    const expected = JSON.stringify(sorted(await serverState()));
    if (devices.every((device) => JSON.stringify(sorted(notes(device))) === expected)) return true;
    await advance(1000);
  }
  return false;
}

describe('two devices', () => {
  test('edits, a deletion and a conflict converge, with the newer side winning', async () => {
    const [a, b] = await startDevices('A', 'B');
    a.vault.edit('notes/a.md', 'a1');
    a.vault.edit('notes/z.md', 'z');
    a.vault.edit('notes/w.md', 'w0');
    b.vault.edit('notes/b.md', 'b1');
    await converge();
    expect(sorted(notes(b))).toEqual([['notes/a.md', 'a1'], ['notes/b.md', 'b1'], ['notes/w.md', 'w0'], ['notes/z.md', 'z']]);

    a.vault.edit('notes/a.md', 'a2');
    b.vault.delete('notes/z.md');
    await advance(10);
    a.vault.edit('notes/w.md', 'w by A', { unseen: true });
    await advance(10);
    b.vault.edit('notes/w.md', 'w by B, later', { unseen: true });
    a.engine.syncNow(); // A's edit reaches the server first; B's is newer and must win
    await idle();
    await converge();

    const expected = [['notes/a.md', 'a2'], ['notes/b.md', 'b1'], ['notes/w.md', 'w by B, later']];
    expect(sorted(await serverState())).toEqual(expected);
    expect(sorted(notes(a))).toEqual(expected);
    expect(sorted(notes(b))).toEqual(expected);
  });

  test('an image travels once and is agreed on both sides', async () => {
    const [a, b] = await startDevices('A', 'B');
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 9, 9]);
    a.vault.edit('attachments/2024-03/00112233445566ff.png', png);
    await converge();
    expect(b.vault.snapshot().get('attachments/2024-03/00112233445566ff.png')).toEqual(Buffer.from(png));
    expect(server.requests.filter((r) => r.method === 'PUT')).toHaveLength(1);
    for (const device of [a, b]) {
      expect(device.rows()).toEqual([expect.objectContaining({ rel_path: 'attachments/2024-03/00112233445566ff.png', last_synced_hash: 'bin:6' })]);
    }
  });
});

describe('a server restored from an older backup', () => {
  const TOMBSTONE = '.corviknote/tombstones/0123456789abcdef.json';
  const BEFORE = { 'notes/edit.md': 'before the backup', 'notes/gone.md': 'deleted after the backup' };

  /** Every text file of a device's vault: path → text. */
  function texts(device: TestDevice): Record<string, string> {
    return Object.fromEntries(sorted(new Map([...device.vault.snapshot()].map(([rel, bytes]) => [rel, bytes.toString('utf8')]))));
  }

  test.each([
    ['a memo made after the backup', (a: TestDevice) => a.vault.edit('notes/new.md', 'made after the backup'), { ...BEFORE, 'notes/new.md': 'made after the backup' }],
    ["another device's edit", (_: TestDevice, b: TestDevice) => b.vault.edit('notes/edit.md', 'edited on B after the backup'), { ...BEFORE, 'notes/edit.md': 'edited on B after the backup' }],
    [
      'a deletion with its tombstone',
      (a: TestDevice) => {
        a.vault.delete('notes/gone.md');
        a.vault.edit(TOMBSTONE, '{"type":"item","deleted_at":"2026-06-01T09:00:00.000+09:00"}');
      },
      { 'notes/edit.md': BEFORE['notes/edit.md'], [TOMBSTONE]: '{"type":"item","deleted_at":"2026-06-01T09:00:00.000+09:00"}' },
    ],
  ] as const)('%s: the server gets it back, no device loses it, and a device that joins later has it', async (_, change, expected) => {
    const [a, b] = await startDevices('A', 'B');
    for (const [rel, text] of Object.entries(BEFORE)) a.vault.edit(rel, text);
    await converge();
    const backup = server.backup(keys.accountId);
    await advance(1000);
    change(a, b);
    await converge();
    const synced = Object.fromEntries(sorted(await serverState()));
    expect(synced).toEqual(expected);

    // The server comes back from the backup; the devices find out by their next pull.
    server.restore(keys.accountId, backup);
    await converge();
    expect(Object.fromEntries(sorted(await serverState()))).toEqual(expected);
    for (const device of [a, b]) expect([device.name, texts(device)]).toEqual([device.name, expected]);

    const c = makeDevice('C', server, keys, sql);
    devices.push(c);
    await c.engine.start();
    await converge();
    expect(texts(c)).toEqual(expected);
    c.vault.edit('notes/edit.md', 'edited on C, which joined later');
    await converge();
    const edited = { ...expected, 'notes/edit.md': 'edited on C, which joined later' };
    for (const device of [a, b, c]) expect([device.name, texts(device)]).toEqual([device.name, edited]);
  });

  test('a device away while the server was restored and then pushed past its cursor gets what it missed at its start', async () => {
    const [a, b] = await startDevices('A', 'B');
    a.vault.edit('notes/kept.md', 'before the backup');
    await converge();
    const backup = server.backup(keys.accountId);
    for (const rel of ['notes/x.md', 'notes/y.md', 'notes/z.md']) a.vault.edit(rel, `${rel} after the backup`);
    await converge();
    const awayCursor = await b.cursor();
    await b.engine.stop();

    server.restore(keys.accountId, backup);
    a.vault.edit('notes/right-after.md', 'pushed right after the restore');
    a.engine.requestFlush();
    await converge(); // A finds the restore by its own upload and sends again what the server lost
    expect(server.currentSeq(keys.accountId)).toBeGreaterThan(awayCursor);
    const missed = [...server.files(keys.accountId).values()].filter((file) => file.seq <= awayCursor);
    expect(missed.length).toBeGreaterThan(0); // below B's cursor: a pull from it would never bring them

    await b.engine.start();
    await converge();
    const expected = sorted(await serverState());
    expect(expected.map(([rel]) => rel)).toEqual(['notes/kept.md', 'notes/right-after.md', 'notes/x.md', 'notes/y.md', 'notes/z.md']);
    for (const device of [a, b]) expect([device.name, sorted(notes(device))]).toEqual([device.name, expected]);
  });
});

/** A small seeded generator (mulberry32), so a failing run can be replayed. */
function random(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SOAK_STEPS = Number(process.env.SYNC_SOAK_STEPS) || 0;
const SEEDS = process.env.SYNC_SOAK_SEEDS?.split(',').map(Number) ?? [1, 2, 3, 4];
const STEPS = SOAK_STEPS || 80;

describe('randomised devices', () => {
  test.each(SEEDS)('seed %i: three devices making random edits and deletions, through outages, end equal to the server', { timeout: 5000 + STEPS * 500 }, async (seed) => {
    const next = random(seed);
    const pick = <T>(items: T[]) => items[Math.floor(next() * items.length)];
    await startDevices('A', 'B', 'C');
    const paths = Array.from({ length: 6 }, (_, i) => `notes/F.00000000000000${i}0/n${i}.md`);
    const outages = [
      () => server.closeStreams(),
      () => server.dropStreams(),
      () => server.muteStreams(),
      () => (server.seqOnOpen = !server.seqOnOpen),
      () => server.fault({ status: pick([500, 503]), method: pick(['GET', 'PUT']), path: pick([/\/changes\//, /\/files\//, /\/events$/]), times: 1 + Math.floor(next() * 3) }),
      () => server.fault({ delayMs: 20 + Math.floor(next() * 200), path: pick([/\/changes\//, /\/files\//]), times: 1 + Math.floor(next() * 3) }),
    ];

    for (let step = 0; step < STEPS; step++) {
      const device = pick(devices);
      const rel = pick(paths);
      const roll = next();
      if (roll < 0.45) device.vault.edit(rel, `${device.name} step ${step}`);
      else if (roll < 0.6) {
        if (device.vault.text(rel) !== null) device.vault.delete(rel);
      } else if (roll < 0.68) device.engine.requestFlush();
      else if (roll < 0.72) device.engine.syncNow();
      else if (roll < 0.85) pick(outages)();
      else await advance(Math.floor(next() * 40_000));
      await advance(1 + Math.floor(next() * 2000));
    }
    server.clearFaults();
    // The last change is made while the streams are down or silent: no
    // announcement of it ever comes, and only a pull of the engine's own finds it.
    await converge();
    server.seqOnOpen = false;
    pick([() => server.muteStreams(), () => (server.fault({ path: /\/events$/, status: 503, times: 3 }), server.dropStreams())])();
    const last = pick(devices);
    last.vault.edit(pick(paths), `${last.name} last`);
    last.engine.requestFlush();
    // Reconnection pulls, and the check every 60 s pulls on an open stream
    // when the last pull is 60 s old: at the second check at the latest.
    expect(await equalWithin(2 * 60_000 + 5000)).toBe(true);

    const expected = sorted(await serverState());
    for (const device of devices) expect([device.name, sorted(notes(device))]).toEqual([device.name, expected]);
  });
});
