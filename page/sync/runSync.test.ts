// The sync engine against the fake sync server (tests/fakes/syncServer.ts),
// with a vault in a temporary folder (tests/support/fsVault.ts), the real
// schema in SQLite, and fake timers for its waits. Two-device runs are in
// converge.test.ts; the pure decisions in planSync.test.ts.
import { setTimeout as realDelay } from 'node:timers/promises';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi, type MockInstance } from 'vitest';
import { FakeSyncServer } from '../../tests/fakes/syncServer';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { makeDevice, type TestDevice } from '../../tests/support/syncDevice';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);

import { toBase64, utf8 } from '../text/bytes';
import { MAX_CHANGES_BYTES, MAX_FILE_BYTES, SSE_IDLE_MS, SSE_MAX_LINE_CHARS } from './client';
import { STREAM_SETTLED_MS } from './planSync';
import { openEnvelope, sealEnvelope } from './envelope';
import { deriveSyncKeys, fileIdFor, type SyncKeys } from './keys';
import { FULL_CHECK_MS, PULL_GAP_MS } from './runSync';

const { sql } = useSqlFacility();

let keys: SyncKeys;
let server: FakeSyncServer;
let device: TestDevice;
let warn: MockInstance<typeof console.warn>;
let error: MockInstance<typeof console.error>;

beforeAll(async () => {
  keys = await deriveSyncKeys('engine-test', 'passkey');
});

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  server = await FakeSyncServer.start({ keepAliveMs: 0, clock: () => Date.now() });
  device = makeDevice('A', server, keys, sql);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(async () => {
  await device.dispose();
  await server.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// --- helpers -------------------------------------------------------------------

const IMAGE = 'attachments/2024-01/0123456789abcdef.png';
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);

/** Waits (in real time, bounded) for something the engine does over the network. */
async function until(condition: () => boolean | Promise<boolean>, what = 'condition'): Promise<void> {
  for (let i = 0; i < 500; i++) {
    if (await condition()) return;
    await realDelay(10);
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Moves the fake clock, then lets the jobs it started finish. */
async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await device.engine.idle();
}

async function start(): Promise<void> {
  await device.engine.start();
  await device.engine.idle();
}

/** Started, with the event stream open, its opening pull done, and the gap after that pull gone by. */
async function startListening(): Promise<void> {
  await start();
  await until(() => lastStatus().channel === 'sse', 'the event stream');
  await advance(PULL_GAP_MS); // the pull on opening, a second after the start's
  await advance(PULL_GAP_MS); // a pull asked for now starts at once
}

/**
 * Moves the fake clock a second at a time, giving the network its real time
 * after each step, so that what the engine does on the wire keeps pace.
 */
async function runSeconds(seconds: number): Promise<void> {
  for (let second = 0; second < seconds; second++) {
    await advance(1000);
    await realDelay(10);
  }
}

/** Runs the clock a second at a time until `condition` holds, for at most `seconds`. */
async function runUntil(condition: () => boolean, what: string, seconds = 60): Promise<void> {
  for (let second = 0; second < seconds && !condition(); second++) await runSeconds(1);
  if (!condition()) throw new Error(`${what} did not happen within ${seconds} s`);
}

/** "지금 동기화": its pull, and the push after it, wait for the gap after the last pull. */
async function syncNow(): Promise<void> {
  device.engine.syncNow();
  await advance(PULL_GAP_MS);
}

const fileId = (rel: string) => fileIdFor(keys, rel);

async function remotePut(rel: string, body: string | Uint8Array | null, updatedMs: number): Promise<number> {
  const id = await fileId(rel);
  const blob = body === null ? null : await sealEnvelope(keys, id, rel, typeof body === 'string' ? utf8(body) : body);
  return server.put(keys.accountId, keys.authKey, id, blob, updatedMs);
}

/** What the server holds for a path: its text, or null when absent or deleted. */
async function remoteText(rel: string): Promise<string | null> {
  const stored = server.files(keys.accountId).get(await fileId(rel));
  if (!stored || stored.deleted) return null;
  return new TextDecoder().decode((await openEnvelope(keys, await fileId(rel), stored.blob)).body);
}

/** The uploads so far, as [path, x-updated-ms, x-deleted] (paths among `rels`). */
async function uploads(...rels: string[]) {
  const names = new Map(await Promise.all(rels.map(async (rel) => [await fileId(rel), rel] as const)));
  return server.requests
    .filter((r) => r.method === 'PUT')
    .map((r) => [names.get(r.path.split('/').pop()!) ?? '?', Number(r.headers['x-updated-ms']), r.headers['x-deleted']] as const);
}

const requestsTo = (pattern: RegExp) => server.requests.filter((r) => pattern.test(r.path)).length;
const lastStatus = () => device.engine.getStatus();

// --- tests ---------------------------------------------------------------------

describe('start', () => {
  test('pulls what the server holds, then pushes what only the vault holds', async () => {
    device.vault.edit('notes/A.0123456789abcdef/_folder.md', 'folder A', { unseen: true });
    device.vault.edit('notes/A.0123456789abcdef/a.fedcba9876543210.md', '메모 a', { unseen: true });
    device.vault.edit(IMAGE, PNG, { unseen: true });
    const remoteSeq = await remotePut('notes/B.1111111111111111/_folder.md', 'folder B', Date.now() - 1000);

    await start();

    expect(device.vault.text('notes/B.1111111111111111/_folder.md')).toBe('folder B');
    expect(await remoteText('notes/A.0123456789abcdef/_folder.md')).toBe('folder A');
    expect(await remoteText('notes/A.0123456789abcdef/a.fedcba9876543210.md')).toBe('메모 a');
    const image = server.files(keys.accountId).get(await fileId(IMAGE))!;
    expect((await openEnvelope(keys, await fileId(IMAGE), image.blob)).body).toEqual(PNG);
    expect(remoteSeq).toBe(1);
    // its own uploads are pulled again by the pull on the stream's opening, a second later, and found applied
    await until(() => lastStatus().channel === 'sse', 'the event stream');
    await advance(PULL_GAP_MS);
    expect(await device.cursor()).toBe(server.currentSeq(keys.accountId));
    expect((await uploads()).length).toBe(3);
    expect(device.rows().map((r) => [r.rel_path, r.last_synced_hash?.slice(0, 4), r.deleted])).toEqual([
      [IMAGE, 'bin:', 0],
      ['notes/A.0123456789abcdef/_folder.md', expect.any(String), 0],
      ['notes/A.0123456789abcdef/a.fedcba9876543210.md', expect.any(String), 0],
      ['notes/B.1111111111111111/_folder.md', expect.any(String), 0],
    ]);
    expect(lastStatus()).toMatchObject({ enabled: true, syncing: false, pendingCount: 0, error: null, lastSyncMs: Date.now() });
  });

  test('without a stored configuration sync records "off"', async () => {
    device.connected = false;
    await start();
    expect(lastStatus()).toMatchObject({ enabled: false, channel: 'offline' });
    expect(server.requests).toEqual([]);
  });
});

describe('push timing', () => {
  const NOTE = 'notes/A.0123456789abcdef/a.fedcba9876543210.md';

  test('a change is pushed 30 s after the last report; every report restarts the wait', async () => {
    await start();
    device.vault.edit(NOTE, 'one');
    await advance(20_000);
    device.vault.edit(NOTE, 'two');
    await advance(500 + 29_000);
    expect(await uploads(NOTE)).toEqual([]);
    await advance(1000);
    expect(await uploads(NOTE)).toEqual([[NOTE, expect.any(Number), '0']]);
    expect(await remoteText(NOTE)).toBe('two');
  });

  test('closing the editor pushes at once, then after 1 s for 5 s, then after 30 s again', async () => {
    await start();
    device.vault.edit(NOTE, 'one');
    await advance(500);
    device.engine.requestFlush();
    await device.engine.idle();
    expect(await remoteText(NOTE)).toBe('one');

    device.vault.edit(NOTE, 'two');
    await advance(500 + 999);
    expect(await remoteText(NOTE)).toBe('one');
    await advance(1);
    expect(await remoteText(NOTE)).toBe('two');

    await advance(5000);
    device.vault.edit(NOTE, 'three');
    await advance(500 + 1000);
    expect(await remoteText(NOTE)).toBe('two');
    await advance(29_000);
    expect(await remoteText(NOTE)).toBe('three');
  });

  test('the full push every 300 s catches a change the watcher never reported', async () => {
    await start();
    device.vault.edit(NOTE, 'quiet', { unseen: true });
    await advance(299_000);
    expect(await remoteText(NOTE)).toBeNull();
    await advance(1000);
    expect(await remoteText(NOTE)).toBe('quiet');
  });

  test('a file pulled and written is not pushed back', async () => {
    await startListening();
    await remotePut(NOTE, 'from elsewhere', Date.now() - 5000);
    await until(() => device.vault.text(NOTE) === 'from elsewhere', 'the pull');
    await device.engine.idle();
    await advance(500 + 30_000);
    await advance(300_000);
    expect(await uploads(NOTE)).toEqual([]);
  });

  test('at most three uploads run at once', async () => {
    for (let i = 0; i < 10; i++) device.vault.edit(`notes/n${i}.md`, `note ${i}`, { unseen: true });
    server.fault({ method: 'PUT', delayMs: 30 });
    await start();
    expect(server.peakInFlight.get('PUT')).toBe(3);
    expect((await uploads()).length).toBe(10);
  });

  test('a failed upload ends the push; the rest goes a second later, its error and count shown meanwhile', async () => {
    for (let i = 0; i < 10; i++) device.vault.edit(`notes/n${i}.md`, `note ${i}`, { unseen: true });
    server.fault({ method: 'PUT', status: 500, times: 1 });
    await start();
    const stored = server.files(keys.accountId).size;
    expect(stored).toBeLessThan(10);
    // The server answered: not offline; what was not sent is counted until it is.
    expect(lastStatus()).toMatchObject({ error: '동기화 서버에서 오류가 발생했습니다 (HTTP 500).', syncing: false, pendingCount: 10 - stored });
    expect(lastStatus().channel).not.toBe('offline');
    expect(error).toHaveBeenCalledWith('[sync] 동기화 실패:', expect.objectContaining({ message: 'sync put HTTP 500' }));
    // A pull that succeeds meanwhile leaves the push's error and count standing.
    await until(() => lastStatus().channel === 'sse', 'the event stream');
    await advance(0);
    expect(lastStatus()).toMatchObject({ error: '동기화 서버에서 오류가 발생했습니다 (HTTP 500).', pendingCount: 10 - stored });

    await runUntil(() => server.files(keys.accountId).size === 10, 'the retry', 3); // not the full push 300 s later
    await device.engine.idle();
    expect(lastStatus()).toMatchObject({ error: null, pendingCount: 0, syncing: false, channel: 'sse' });
  });

  test('an upload the server keeps refusing is tried again after 1, 2 and 4 s, and goes once it is taken', async () => {
    await startListening();
    server.fault({ method: 'PUT', status: 503 });
    device.vault.edit('notes/a.md', 'a');
    await advance(500);
    device.engine.requestFlush();
    await device.engine.idle();
    await runSeconds(8);
    const puts = server.requests.filter((r) => r.method === 'PUT').map((r) => r.at);
    expect(puts.slice(1, 4).map((at, i) => at - puts[i])).toEqual([1000, 2000, 4000]);
    expect(lastStatus()).toMatchObject({ error: '동기화 서버에서 오류가 발생했습니다 (HTTP 503).', pendingCount: 1, channel: 'sse' });

    server.clearFaults();
    await runUntil(() => server.files(keys.accountId).size === 1, 'the retry', 9);
    expect(await remoteText('notes/a.md')).toBe('a');
    await device.engine.idle();
    expect(lastStatus()).toMatchObject({ error: null, pendingCount: 0 });
  });

  test('a row that cannot be written fails the push, and its file goes with the next one', async () => {
    for (let i = 0; i < 6; i++) device.vault.edit(`notes/n${i}.md`, `note ${i}`, { unseen: true });
    vi.spyOn(device.store, 'saveRows').mockRejectedValueOnce('database is locked');
    await start();
    const failed = device.statuses.filter((status) => status.error === 'database is locked');
    expect(failed).toContainEqual(expect.objectContaining({ syncing: false }));
    expect(failed.map((status) => status.channel)).not.toContain('offline'); // the server was there all along
    const agreed = device.rows().length;
    expect(agreed).toBeLessThan(6);
    await syncNow();
    expect(device.rows().map((row) => row.rel_path)).toEqual(Array.from({ length: 6 }, (_, i) => `notes/n${i}.md`));
    expect(lastStatus().error).toBeNull();
  });

  test('a new month folder reported beside a new image is no error', async () => {
    await startListening();
    device.vault.edit('attachments/2025-02/0123456789abcdef.png', PNG);
    await advance(500 + 30_000);
    expect(await uploads('attachments/2025-02/0123456789abcdef.png')).toEqual([
      ['attachments/2025-02/0123456789abcdef.png', Date.now(), '0'], // images go with the time they are pushed
    ]);
    expect(lastStatus().error).toBeNull();
  });

  test('a file of another kind is reported at every full push and never uploaded', async () => {
    device.vault.edit('notes/a.txt', 'plain', { unseen: true });
    await start();
    await advance(300_000);
    const reports = warn.mock.calls.filter(([text]) => text === '[sync] 지원하지 않는 파일 형식이라 동기화하지 않습니다: notes/a.txt');
    expect(reports).toHaveLength(2);
    expect(await uploads('notes/a.txt')).toEqual([]);
  });
});

describe('newest wins', () => {
  const NOTE = 'notes/A.0123456789abcdef/a.fedcba9876543210.md';

  /** The note agreed at t0, then edited here at t0+2 s (unreported). */
  async function agreedThenEditedHere(): Promise<number> {
    const t0 = Date.now();
    await remotePut(NOTE, 'agreed', t0);
    await start();
    expect(device.vault.text(NOTE)).toBe('agreed');
    await advance(2000);
    device.vault.edit(NOTE, 'edited here', { unseen: true });
    return t0;
  }

  test.each([
    ['an older remote edit loses to the local one, which is pushed', 1000, 'edited here'],
    ['a newer remote edit overwrites the local one', 3000, 'edited there'],
  ])('%s', async (_, remoteOffset, winner) => {
    const t0 = await agreedThenEditedHere();
    await remotePut(NOTE, 'edited there', t0 + remoteOffset);
    device.engine.syncNow();
    await device.engine.idle();
    expect(device.vault.text(NOTE)).toBe(winner);
    expect(await remoteText(NOTE)).toBe(winner);
  });

  test.each([
    ['an older remote deletion keeps the local edit and uploads it again', 1000, 'edited here'],
    ['a newer remote deletion removes the file here', 3000, null],
  ])('%s', async (_, remoteOffset, winner) => {
    const t0 = await agreedThenEditedHere();
    await remotePut(NOTE, null, t0 + remoteOffset);
    device.engine.syncNow();
    await device.engine.idle();
    expect(device.vault.text(NOTE)).toBe(winner);
    expect(await remoteText(NOTE)).toBe(winner);
    expect(device.rows().find((r) => r.rel_path === NOTE)!.deleted).toBe(winner === null ? 1 : 0);
  });

  // The engine looks at the local file, then downloads: another editor's save between the look and the act is kept.
  test.each([
    ['a remote edit', 'edited there', 'writeText' as const],
    ['a remote deletion', null, 'remove' as const],
  ])('a save here after the engine looked, while %s comes in, is kept and pushed', async (_, remote, act) => {
    const t0 = Date.now();
    await remotePut(NOTE, 'agreed', t0);
    await start();
    await advance(2000);
    await remotePut(NOTE, remote, t0 + 1000);
    const vault = device.vault;
    const native = vault[act].bind(vault) as (...args: unknown[]) => Promise<unknown>;
    const saveFirst = async (...args: unknown[]) => {
      vault.edit(NOTE, 'saved here meanwhile', { unseen: true });
      return native(...args);
    };
    vi.spyOn(vault, act).mockImplementationOnce(saveFirst as never);
    device.engine.syncNow();
    await device.engine.idle();
    expect(device.vault.text(NOTE)).toBe('saved here meanwhile');
    expect(await remoteText(NOTE)).toBe('saved here meanwhile');
  });

  test('a push refused for a newer server version takes that version', async () => {
    device.vault.edit(NOTE, 'old here', { unseen: true });
    await remotePut(NOTE, 'newer there', Date.now() + 60_000);
    server.fault({ path: /changes/, method: 'GET', body: JSON.stringify({ seq: 0, changes: [] }), status: 200, times: 1 });
    await start();
    expect(await uploads(NOTE)).toEqual([[NOTE, expect.any(Number), '0']]);
    expect(device.vault.text(NOTE)).toBe('newer there');
    expect(lastStatus().error).toBeNull();
  });

  test.each([
    ['now on the server', 0],
    ['one after a remote time in the future', 3_600_000],
  ])('a deletion here is uploaded at %s', async (_, ahead) => {
    const remoteTime = Date.now() + ahead;
    await remotePut(NOTE, 'agreed', remoteTime);
    await startListening();
    await advance(10_000);
    device.vault.delete(NOTE);
    await advance(500 + 30_000);
    expect(await uploads(NOTE)).toEqual([[NOTE, Math.max(Date.now(), remoteTime + 1), '1']]);
    expect(device.rows()).toEqual([expect.objectContaining({ rel_path: NOTE, deleted: 1, last_synced_hash: null })]);
  });

  test('an image already in the vault when pulled counts as synced', async () => {
    device.vault.edit(IMAGE, PNG, { unseen: true });
    await remotePut(IMAGE, PNG, Date.now() + 1000);
    await start();
    expect(device.rows()).toEqual([expect.objectContaining({ rel_path: IMAGE, last_synced_hash: `bin:${PNG.length}`, deleted: 0 })]);
    expect(await uploads(IMAGE)).toEqual([]);
    expect(lastStatus().error).toBeNull();
  });
});

describe('pull and cursor', () => {
  test('a change that fails to download is retried; the cursor waits before it', async () => {
    const t = Date.now() - 10_000;
    await remotePut('notes/a.md', 'a', t);
    await remotePut('notes/b.md', 'b', t);
    await remotePut('notes/c.md', 'c', t);
    server.fault({ path: new RegExp(await fileId('notes/b.md')), method: 'GET', status: 500, times: 1 });
    server.fault({ path: /\/events$/, status: 503 }); // no stream: its opening would pull at once
    await start();
    expect([device.vault.text('notes/a.md'), device.vault.text('notes/b.md'), device.vault.text('notes/c.md')]).toEqual(['a', null, 'c']);
    expect(await device.cursor()).toBe(1);
    expect(lastStatus()).toMatchObject({ error: '동기화 서버에서 오류가 발생했습니다 (HTTP 500).', channel: 'poll' });
    expect(error).toHaveBeenCalledWith(
      `[sync] 원격 변경 적용 실패 (${(await fileId('notes/b.md')).slice(0, 8)}…):`,
      expect.objectContaining({ message: 'sync get HTTP 500' }),
    );

    await advance(60_000); // the check a minute after the last pull
    expect(device.vault.text('notes/b.md')).toBe('b');
    expect(await device.cursor()).toBe(3);
    expect(lastStatus().error).toBeNull();
  });

  test('a blob that does not open, or that names another path than its file id, is passed over for good', async () => {
    const t = Date.now() - 10_000;
    server.put(keys.accountId, keys.authKey, await fileId('notes/garbage.md'), new Uint8Array(40), t);
    const victimId = await fileId('notes/victim.md');
    server.put(keys.accountId, keys.authKey, victimId, await sealEnvelope(keys, victimId, 'notes/evil.md', utf8('evil')), t);
    await remotePut('notes/good.md', 'good', t);
    await start();
    expect(device.vault.text('notes/good.md')).toBe('good');
    expect(device.vault.text('notes/evil.md')).toBeNull();
    expect(device.vault.text('notes/victim.md')).toBeNull();
    expect(await device.cursor()).toBe(3);
    expect(error).toHaveBeenCalledWith(`[sync] 원격 변경 적용 실패 (${victimId.slice(0, 8)}…):`, expect.objectContaining({ message: expect.stringContaining('notes/evil.md') }));
    expect(lastStatus().error).toBeNull();
  });

  test('a file that the vault refuses is passed over for good', async () => {
    const t = Date.now() - 10_000;
    await remotePut('attachments/not-a-month/x.png', PNG, t);
    await remotePut('notes/good.md', 'good', t);
    await start();
    expect(device.vault.text('notes/good.md')).toBe('good');
    expect(await device.cursor()).toBe(2);
    expect(lastStatus().error).toBeNull();
  });

  test('an announced seq not beyond the cursor starts no pull', async () => {
    await remotePut('notes/a.md', 'a', Date.now() - 1000);
    await startListening();
    const pulls = requestsTo(/\/changes\//);
    server.sendRaw(`data: {"seq":1}\n\n`);
    server.sendRaw(`data: {"seq":2}\n\n`);
    await until(() => requestsTo(/\/changes\//) > pulls, 'a pull');
    await device.engine.idle();
    expect(requestsTo(/\/changes\//)).toBe(pulls + 1);
  });

  test('stopping during a pull aborts it before the next change, the cursor unsaved', async () => {
    const t = Date.now() - 10_000;
    for (const name of ['a', 'b', 'c']) await remotePut(`notes/${name}.md`, name, t);
    server.fault({ path: /\/files\//, method: 'GET', silent: true });
    void device.engine.start();
    await until(() => requestsTo(/\/files\//) === 1, 'the first download');
    await device.engine.stop();
    expect(await device.cursor()).toBe(0);
    expect(device.vault.text('notes/a.md')).toBeNull();
    expect(lastStatus()).toMatchObject({ enabled: false, channel: 'offline', syncing: false });
    await until(() => server.openStreams() === 0, 'the stream to close');
  });
});

describe('errors and the event stream', () => {
  test('a 401 stops the engine with the passkey error', async () => {
    await start();
    server.fault({ status: 401 });
    await syncNow();
    await until(() => !lastStatus().enabled, 'the stop');
    expect(lastStatus()).toMatchObject({ enabled: false, channel: 'offline', syncing: false, error: '아이디는 있으나 패스키가 일치하지 않습니다' });
    const requests = server.requests.length;
    await advance(600_000);
    expect(server.requests.length).toBe(requests);
  });

  test('reconnects after 1, 2 and 4 s while the server refuses the stream', async () => {
    server.fault({ path: /\/events$/, status: 500, times: 3 });
    await start();
    const opened = () => server.requests.filter((r) => r.path.endsWith('/events')).map((r) => r.at);
    const t0 = Date.now();
    await until(() => opened().length === 1);
    for (const [wait, count] of [[1000, 2], [2000, 3], [4000, 4]]) {
      await advance(wait - 1);
      expect(opened()).toHaveLength(count - 1);
      expect(lastStatus()).toMatchObject({ channel: 'poll', error: null }); // the server answers: pulls go on
      await advance(1);
      await until(() => opened().length === count, `connection ${count}`);
    }
    expect(opened().map((at) => at - t0)).toEqual([0, 1000, 3000, 7000]);
    await until(() => lastStatus().channel === 'sse', 'the open stream');
  });

  test.each([
    ['ends after living 10 s', 0, () => advance(STREAM_SETTLED_MS).then(() => server.closeStreams())],
    ['ends at once', 8000, () => server.closeStreams()],
    ['drops after living 10 s', 1000, () => advance(STREAM_SETTLED_MS).then(() => server.dropStreams())],
    ['drops at once', 8000, () => server.dropStreams()],
    ['falls silent for 90 s', 1000, () => (server.muteStreams(), advance(SSE_IDLE_MS))],
    ['breaks with a line that never ends', 8000, () => server.sendRaw(`data: ${'x'.repeat(SSE_MAX_LINE_CHARS + 1)}`)],
  ])('after three failed reconnections, a stream that opens and then %s is reopened after %i ms', async (_, wait, cut) => {
    server.fault({ path: /\/events$/, status: 500, times: 3 });
    await start();
    const opened = () => requestsTo(/\/events$/);
    for (const [ms, count] of [[1000, 2], [2000, 3], [4000, 4]]) {
      await advance(ms);
      await until(() => opened() === count, `connection ${count}`);
    }
    await until(() => server.openStreams() === 1 && lastStatus().channel === 'sse', 'the open stream');
    await cut();
    if (wait > 0) {
      await until(() => lastStatus().channel === 'poll', 'the end of the stream');
      await advance(wait - 1);
      expect(opened()).toBe(4);
      await advance(1);
    }
    await until(() => opened() === 5, 'the reconnection');
  });

  test('a stream that answers and ends at once costs a few requests a minute, and changes still come', async () => {
    server.fault({ path: /\/events$/, status: 200, body: '' }); // a proxy that does not stream
    await start();
    const requests = () => requestsTo(/\/events$/) + requestsTo(/\/changes\//);
    // Were the stream reopened at once, the count would run away in the real time between the steps.
    await runSeconds(20);
    expect(requestsTo(/\/events$/)).toBeLessThanOrEqual(5); // at 0, 1, 3, 7 and 15 s
    expect(requestsTo(/\/changes\//)).toBeLessThanOrEqual(6); // the start's pull and one for each opening
    await runSeconds(100);
    const settled = requests();
    await runSeconds(180);
    expect(requests() - settled).toBeLessThanOrEqual(3 * 3); // a stream a minute, a pull for it and a check
    await remotePut('notes/a.md', 'through the check', Date.now() - 1000);
    await runSeconds(60);
    expect(device.vault.text('notes/a.md')).toBe('through the check');
    expect(lastStatus()).toMatchObject({ channel: 'poll', error: null });
  }, 30_000);

  test('checks a minute after the last pull, stream or no stream', async () => {
    await startListening();
    const pulls = () => requestsTo(/\/changes\//);
    const before = pulls();
    await advance(28_000);
    server.sendRaw(`data: {"seq":5}\n\n`); // a pull at 30 s
    await until(() => pulls() === before + 1, 'the announced pull');
    await device.engine.idle();
    await advance(59_999);
    expect(pulls()).toBe(before + 1);
    await advance(1);
    expect(pulls()).toBe(before + 2); // a minute after the announced pull

    server.fault({ path: /\/events$/, status: 503 });
    server.closeStreams();
    const whileDown = pulls();
    for (let second = 0; second < 60; second++) {
      // each reconnection attempt fails before the clock moves on
      await until(() => lastStatus().channel === 'poll', 'the poll channel');
      await advance(1000);
    }
    expect(pulls()).toBe(whileDown + 1);
  });

  test('stopping aborts a request the server never answers', async () => {
    server.fault({ path: /\/changes\//, silent: true });
    void device.engine.start();
    await until(() => requestsTo(/\/changes\//) === 1, 'the pull');
    await device.engine.stop();
    expect(lastStatus()).toMatchObject({ enabled: false, syncing: false });
    expect(error).not.toHaveBeenCalled();
  });
});

describe('stream outages', () => {
  const NOTE = 'notes/a.md';

  test.each([
    ['ends', () => server.closeStreams()],
    ['drops', () => server.dropStreams()],
  ])('a change made while the stream %s is pulled as soon as it reconnects', async (_, cut) => {
    await startListening();
    server.fault({ path: /\/events$/, status: 503, times: 1 });
    cut();
    await until(() => lastStatus().channel === 'poll', 'the outage');
    await remotePut(NOTE, 'while down', Date.now() - 1000); // announced to nobody
    // reconnection after 1 s and 2 s of back-off (the stream lived a short while), far before the check
    for (let second = 0; second < 5 && device.vault.text(NOTE) === null; second++) {
      await advance(1000);
      await realDelay(20);
      await device.engine.idle();
    }
    expect(device.vault.text(NOTE)).toBe('while down');
    expect(lastStatus().channel).toBe('sse');
  });

  test('a change a silent stream never announces is pulled by the check, and again on reconnection', async () => {
    await startListening(); // the stream opened at 0 s, its pull at 1 s; now 2 s
    server.muteStreams();
    await remotePut(NOTE, 'unannounced', Date.now() - 1000);
    await advance(58_999);
    expect(device.vault.text(NOTE)).toBeNull();
    await advance(1); // 61 s: a minute after the last pull
    expect(device.vault.text(NOTE)).toBe('unannounced');

    await remotePut(NOTE, 'unannounced again', Date.now() - 500);
    const pulls = requestsTo(/\/changes\//);
    await advance(29_000); // 90 s without a chunk: the stream is given up
    await until(() => lastStatus().channel === 'poll', 'the heartbeat failure');
    await advance(1000); // and reopened after 1 s
    await until(() => device.vault.text(NOTE) === 'unannounced again', 'the pull on reconnection');
    expect(requestsTo(/\/changes\//)).toBe(pulls + 1);
  });
});

describe('a server restored, broken or gone', () => {
  const UNREACHABLE = '동기화 서버에 연결할 수 없거나 연결이 끊어졌습니다.';
  const fileGets = () => server.requests.filter((r) => r.method === 'GET' && r.path.includes('/files/')).length;

  test('a change list below the cursor (a server restored from a backup) is asked for again from 0, and what the server lost goes again', async () => {
    const t = Date.now() - 10_000;
    await startListening();
    await remotePut('notes/a.md', 'a', t);
    await runUntil(() => device.vault.text('notes/a.md') === 'a', 'the first pull');
    const backup = server.backup(keys.accountId); // seq 1
    await remotePut('notes/b.md', 'b', t);
    await remotePut('notes/c.md', 'c', t);
    await runUntil(() => device.vault.text('notes/c.md') === 'c', 'the pull of b and c');
    await device.engine.idle(); // the pull saves its cursor after writing the files
    expect(await device.cursor()).toBe(3);

    server.restore(keys.accountId, backup);
    // Another device's change takes seq 2 again: announced, it is not beyond the cursor.
    await remotePut('notes/d.md', 'after the restore', t);
    await runSeconds(2);
    expect(device.vault.text('notes/d.md')).toBeNull();
    const downloads = fileGets();
    await syncNow();
    expect(device.vault.text('notes/d.md')).toBe('after the restore');
    expect(fileGets() - downloads).toBe(1); // what was applied is not fetched again
    expect([await remoteText('notes/b.md'), await remoteText('notes/c.md')]).toEqual(['b', 'c']);
    expect((await uploads('notes/b.md', 'notes/c.md')).sort()).toEqual([
      ['notes/b.md', t, '0'],
      ['notes/c.md', t, '0'],
    ]); // at the time they were agreed
    expect(warn.mock.calls.filter(([text]) => String(text).includes('처음부터 다시 받습니다'))).toHaveLength(1);
    await runSeconds(2); // the echo of the uploads
    expect(await device.cursor()).toBe(server.currentSeq(keys.accountId));

    await remotePut('notes/e.md', 'later', t); // beyond the cursor again
    await runUntil(() => device.vault.text('notes/e.md') === 'later', 'the announced pull');
    expect(lastStatus()).toMatchObject({ error: null, channel: 'sse' });
  });

  /** a, b and c pulled (cursor 3), the backup taken after a: what the server loses. */
  async function restoredAfterThree(): Promise<number> {
    const t = Date.now() - 10_000;
    await startListening();
    await remotePut('notes/a.md', 'a', t);
    const backup = server.backup(keys.accountId); // seq 1
    for (const rel of ['notes/b.md', 'notes/c.md']) await remotePut(rel, rel, t);
    await runUntil(() => device.vault.text('notes/c.md') !== null, 'the pull of b and c');
    await device.engine.idle();
    expect(await device.cursor()).toBe(3);
    server.restore(keys.accountId, backup);
    return t;
  }

  test('an upload given a seq not beyond the cursor shows the restore at once: what the server lost goes again', async () => {
    await restoredAfterThree();
    device.vault.edit('notes/mine.md', 'mine');
    await advance(500);
    device.engine.requestFlush();
    await runSeconds(3); // not the check a minute after the last pull
    expect([await remoteText('notes/b.md'), await remoteText('notes/c.md'), await remoteText('notes/mine.md')]).toEqual(['notes/b.md', 'notes/c.md', 'mine']);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('서버가 잃은 파일 2개와 삭제 0건을 다시 보냅니다'));
  });

  test.each([
    ['the comparison of the whole list every half hour', FULL_CHECK_MS],
    ['"지금 동기화", which compares the whole list', 0],
  ])('a restore that others pushed past the cursor is found by %s', async (_, due) => {
    const t = await restoredAfterThree();
    for (const rel of ['notes/d.md', 'notes/e.md', 'notes/f.md']) await remotePut(rel, rel, t); // seq 2, 3, 4
    await runSeconds(3); // f's announcement is beyond the cursor: its pull from 3 brings f alone
    expect([device.vault.text('notes/d.md'), device.vault.text('notes/e.md'), device.vault.text('notes/f.md')]).toEqual([null, null, 'notes/f.md']);

    if (due) {
      await advance(due - 60_000); // the checks every minute ask from the cursor
      expect(device.vault.text('notes/d.md')).toBeNull();
    } else {
      await syncNow();
    }
    await runUntil(() => device.vault.text('notes/e.md') !== null, 'the comparison', 65);
    await device.engine.idle();
    expect(device.vault.text('notes/d.md')).toBe('notes/d.md');
    expect([await remoteText('notes/b.md'), await remoteText('notes/c.md')]).toEqual(['notes/b.md', 'notes/c.md']);
  });

  test('a change list whose seq is not a whole number is refused, the cursor stays, and the next pull brings it', async () => {
    const t = Date.now() - 10_000;
    await startListening();
    server.fault({ path: /\/changes\//, status: 200, body: JSON.stringify({ seq: '9', changes: [] }), times: 1 });
    await remotePut('notes/a.md', 'a', t);
    await runUntil(() => lastStatus().error !== null, 'the refusal');
    expect(lastStatus()).toMatchObject({ error: '동기화 서버의 응답을 읽을 수 없습니다.', channel: 'sse' });
    expect(error).toHaveBeenCalledWith('[sync] 동기화 실패:', expect.objectContaining({ name: 'SyncAnswerUnreadable' }));
    expect(await device.cursor()).toBe(0);

    await remotePut('notes/b.md', 'b', t);
    await runUntil(() => device.vault.text('notes/b.md') === 'b', 'the next pull');
    await device.engine.idle(); // the pull saves its cursor after writing the files
    expect(device.vault.text('notes/a.md')).toBe('a');
    expect(await device.cursor()).toBe(2);
    expect(lastStatus()).toMatchObject({ error: null, channel: 'sse' });
  });

  test.each([
    ['its stream opens again', false, 10_000], // the back-off is at 8 s
    ['a check succeeds', true, 60_000], // a minute after the last pull
  ])('an edit that failed to push while the server was away goes as soon as %s', async (_, noStream, within) => {
    const NOTE = 'notes/offline.md';
    await startListening();
    await server.goDown();
    await runUntil(() => lastStatus().error === UNREACHABLE, 'the failed reconnection');
    const fromError = device.statuses.length;
    device.vault.edit(NOTE, 'written offline');
    await advance(500);
    device.engine.requestFlush(); // the card editor closed: pushed at once, and it finds no server
    await device.engine.idle();
    expect(error).toHaveBeenCalledWith('[sync] 동기화 실패:', expect.objectContaining({ name: 'SyncConnectionError' }));
    await runSeconds(5);
    // While the server is away the status says so all along, and never "sse".
    expect(device.statuses.slice(fromError).every((status) => status.error === UNREACHABLE && status.channel === 'offline')).toBe(true);

    if (noStream) server.fault({ path: /\/events$/, status: 503 });
    await server.comeBack();
    const back = Date.now();
    await runUntil(() => server.requests.some((r) => r.method === 'PUT'), 'the upload', 120);
    expect(await remoteText(NOTE)).toBe('written offline');
    expect(Date.now() - back).toBeLessThanOrEqual(within); // not the full push, 300 s after the last
    expect(lastStatus()).toMatchObject({ error: null, channel: noStream ? 'poll' : 'sse' });
  });
});

describe('bursts and hostile servers', () => {
  const changeLists = () => server.routeCounts.get('changes') ?? 0;

  test('a push echoed by the stream, and a flood of forged announcements, cost one or two pulls', async () => {
    await startListening();
    const before = changeLists();
    for (let i = 0; i < 40; i++) device.vault.edit(`notes/n${i}.md`, `note ${i}`, { unseen: true });
    device.engine.syncNow(); // a pull, then a push of 40 files, each echoed
    await until(() => server.files(keys.accountId).size === 40, 'the uploads');
    await realDelay(50);
    await advance(PULL_GAP_MS);
    expect(changeLists() - before).toBeLessThanOrEqual(2);

    const flooded = changeLists();
    for (let seq = 1000; seq < 1500; seq++) server.sendRaw(`data: {"seq":${seq}}\n\n`);
    await until(async () => {
      await advance(PULL_GAP_MS);
      return changeLists() > flooded;
    }, 'a pull');
    await realDelay(50);
    await advance(PULL_GAP_MS);
    expect(changeLists() - flooded).toBeLessThanOrEqual(2);
  });

  test('announcements of a seq the change list never reaches cost one pull a second, not one after another', async () => {
    await startListening();
    const before = changeLists();
    for (let tenth = 0; tenth < 50; tenth++) {
      server.sendRaw(`data: {"seq":${1_000_000 + tenth}}\n\n`);
      await realDelay(5);
      await advance(100);
    }
    expect(changeLists() - before).toBeGreaterThanOrEqual(2);
    expect(changeLists() - before).toBeLessThanOrEqual(6); // 5 s: one a second, and the one pending
    // the last announcement is still answered
    const flooded = changeLists();
    await until(async () => {
      await advance(PULL_GAP_MS);
      return changeLists() > flooded;
    }, 'the pending pull');
  });

  test('an announcement while a pull runs brings one more pull, 1 s after that one began', async () => {
    await startListening();
    server.fault({ path: /\/changes\//, delayMs: 300, times: 1 });
    const before = changeLists();
    server.sendRaw(`data: {"seq":50}\n\n`);
    await until(() => changeLists() === before + 1, 'the announced pull');
    server.sendRaw(`data: {"seq":51}\n\ndata: {"seq":52}\n\n`);
    await realDelay(50); // both arrive while the server holds the pull
    await until(() => server.requests.filter((r) => r.path.includes('/changes/')).at(-1)!.status !== 0, 'the held pull to end');
    await device.engine.idle();
    await advance(PULL_GAP_MS - 1);
    expect(changeLists()).toBe(before + 1);
    await advance(1);
    expect(changeLists()).toBe(before + 2);
    await advance(10 * PULL_GAP_MS);
    expect(changeLists()).toBe(before + 2);
  });

  test('an event line that never ends fails the stream, which reconnects after the back-off', async () => {
    await startListening();
    const opened = () => requestsTo(/\/events$/);
    for (let i = 0; i < 5; i++) server.sendRaw(`data: ${'x'.repeat(SSE_MAX_LINE_CHARS / 4)}`);
    await until(() => lastStatus().channel === 'poll', 'the broken stream');
    expect(opened()).toBe(1);
    await advance(1000);
    await until(() => opened() === 2, 'the reconnection');
  });

  test('a file id listed many times in one change list is fetched once', async () => {
    const id = await fileId('notes/a.md');
    await remotePut('notes/a.md', 'a', Date.now() - 1000);
    const entry = { fileId: id, seq: 1, deleted: false, updatedMs: Date.now() - 1000 };
    const changes = [...Array.from({ length: 50 }, () => entry), { fileId: '../../../exists', seq: 1, deleted: false, updatedMs: 1 }];
    server.fault({ path: /\/changes\//, status: 200, body: JSON.stringify({ seq: 1, changes }), times: 1 });
    server.fault({ path: /\/events$/, status: 503 });
    await start();
    expect(device.vault.text('notes/a.md')).toBe('a');
    expect(requestsTo(/\/files\//)).toBe(1);
    expect(requestsTo(/exists/)).toBe(0);
  });

  test('a change list over its cap fails the pull with a clear error, and is not kept', async () => {
    const padding = 'x'.repeat(MAX_CHANGES_BYTES);
    server.fault({ path: /\/changes\//, status: 200, body: JSON.stringify({ seq: 1, changes: [], padding }) });
    server.fault({ path: /\/events$/, status: 503 });
    await start();
    expect(lastStatus()).toMatchObject({ error: `동기화 서버의 변경 목록 응답이 너무 큽니다 (최대 ${MAX_CHANGES_BYTES} 바이트)`, channel: 'poll' });
    expect(await device.cursor()).toBe(0);
  }, 30_000); // tens of megabytes cross the loopback: slow on a loaded machine

  test('a file body over its cap is passed over for good; the next change applies', async () => {
    const t = Date.now() - 10_000;
    const bigId = await fileId('notes/big.md');
    server.put(keys.accountId, keys.authKey, bigId, new Uint8Array(MAX_FILE_BYTES + 1), t);
    await remotePut('notes/good.md', 'good', t);
    server.fault({ path: /\/events$/, status: 503 });
    await start();
    expect(device.vault.text('notes/good.md')).toBe('good');
    expect(await device.cursor()).toBe(2);
    expect(error).toHaveBeenCalledWith(
      `[sync] 원격 변경 적용 실패 (${bigId.slice(0, 8)}…):`,
      expect.objectContaining({ message: `동기화 서버의 파일 응답이 너무 큽니다 (최대 ${MAX_FILE_BYTES} 바이트)` }),
    );
    expect(lastStatus().error).toBeNull();
  }, 30_000);
});

test('the stored keys stay out of every request', async () => {
  device.vault.edit('notes/a.md', 'secret text', { unseen: true });
  await start();
  const seen = JSON.stringify(server.requests);
  expect(seen).not.toContain(toBase64(keys.encKeyRaw));
  expect(seen).not.toContain('notes/a.md');
});
