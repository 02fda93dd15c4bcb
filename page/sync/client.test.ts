// The protocol client against the fake sync server (tests/fakes/syncServer.ts)
// over Node's fetch in place of the shell's HTTP facility.
import { setTimeout as realDelay } from 'node:timers/promises';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeSyncServer } from '../../tests/fakes/syncServer';
import { httpCalls } from '../../tests/support/nodeHttp';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);

import {
  accountExists,
  downloadFile,
  fetchChanges,
  getClockSkew,
  isSyncServerHealthy,
  readSyncEvents,
  SSE_MAX_LINE_CHARS,
  SyncAuthError,
  syncFailureText,
  uploadFile,
  type SyncConfig,
} from './client';
import { deriveSyncKeys, type SyncKeys } from './keys';

let server: FakeSyncServer;
let keys: SyncKeys;
let wrongKeys: SyncKeys;
let config: SyncConfig;
const FILE = 'ab'.repeat(32);

beforeAll(async () => {
  [keys, wrongKeys] = await Promise.all([deriveSyncKeys('client-test', 'passkey'), deriveSyncKeys('client-test', 'other')]);
});

beforeEach(async () => {
  server = await FakeSyncServer.start({ keepAliveMs: 0 });
  config = { baseUrl: server.url, keys };
  httpCalls.length = 0;
});

afterEach(async () => {
  vi.useRealTimers();
  await server.stop();
});

afterAll(() => vi.restoreAllMocks());

const paths = () => server.requests.map((r) => `${r.method} ${r.path}`);

describe('addresses and headers', () => {
  test.each(['', '/', '//'])('a server address ending %j gives the same paths', async (suffix) => {
    const base = server.url + suffix;
    await isSyncServerHealthy(base);
    await accountExists(base, keys.accountId);
    await fetchChanges({ baseUrl: base, keys }, 0);
    expect(paths()).toEqual([
      'GET /sync/v1/health',
      `GET /sync/v1/a/${keys.accountId}/exists`,
      `GET /sync/v1/a/${keys.accountId}/changes/0`,
    ]);
  });

  test('each request asks for its connect time-out and authorised ones carry the bearer key', async () => {
    await isSyncServerHealthy(server.url);
    await accountExists(server.url, keys.accountId);
    await fetchChanges(config, 0);
    await uploadFile(config, FILE, new Uint8Array([1]), 5);
    await downloadFile(config, FILE);
    expect(httpCalls.map((c) => c.connectTimeout)).toEqual([5000, 10_000, 10_000, 15_000, 10_000]);
    const authorised = server.requests.slice(2);
    expect(authorised.every((r) => r.headers.authorization === `Bearer ${keys.authKey}`)).toBe(true);
    expect(server.requests[1].headers.authorization).toBeUndefined();
  });
});

describe('health and existence', () => {
  test('health is true for 2xx and false for any other status or a dead server', async () => {
    expect(await isSyncServerHealthy(server.url)).toBe(true);
    server.fault({ path: /health/, status: 503, times: 1 });
    expect(await isSyncServerHealthy(server.url)).toBe(false);
    expect(await isSyncServerHealthy('http://127.0.0.1:1')).toBe(false);
  });

  test('an id is free until its first authorised request creates the account', async () => {
    expect(await accountExists(server.url, keys.accountId)).toBe(false);
    await fetchChanges(config, 0);
    expect(await accountExists(server.url, keys.accountId)).toBe(true);
    server.fault({ path: /exists/, status: 500, times: 1 });
    await expect(accountExists(server.url, keys.accountId)).rejects.toThrow('sync exists HTTP 500');
  });
});

describe('authorised requests', () => {
  test('a wrong passkey for a taken id raises SyncAuthError on every authorised request', async () => {
    await fetchChanges(config, 0);
    const wrong: SyncConfig = { baseUrl: server.url, keys: wrongKeys };
    for (const call of [
      () => fetchChanges(wrong, 0),
      () => downloadFile(wrong, FILE),
      () => uploadFile(wrong, FILE, null, 1),
      () => readSyncEvents(wrong, () => undefined, new AbortController().signal),
    ]) {
      const error = await call().catch((e: unknown) => e);
      expect(error).toBeInstanceOf(SyncAuthError);
      expect(error).toMatchObject({ name: 'SyncAuthError', message: '아이디는 있으나 패스키가 일치하지 않습니다' });
    }
  });

  test.each([
    ['changes', 'GET', () => fetchChanges(config, 0), 'sync changes HTTP 500'],
    ['files', 'GET', () => downloadFile(config, FILE), 'sync get HTTP 500'],
    ['files', 'PUT', () => uploadFile(config, FILE, new Uint8Array([1]), 1), 'sync put HTTP 500'],
    ['events', 'GET', () => readSyncEvents(config, () => undefined, new AbortController().signal), 'sync events HTTP 500'],
  ])('a 500 on %s (%s) raises its text', async (path, method, call, message) => {
    await fetchChanges(config, 0);
    server.fault({ path: new RegExp(path), method, status: 500 });
    await expect(call()).rejects.toMatchObject({ name: 'SyncHttpError', message, status: 500 });
  });

  test('an upload is stored, listed as a change, and downloads with its time and seq', async () => {
    const blob = new Uint8Array([9, 8, 7]);
    expect(await uploadFile(config, FILE, blob, 1000)).toEqual({ ok: true, seq: 1 });
    expect(await fetchChanges(config, 0)).toEqual({ seq: 1, changes: [{ fileId: FILE, seq: 1, deleted: false, updatedMs: 1000 }] });
    expect(await fetchChanges(config, 1)).toEqual({ seq: 1, changes: [] });
    expect(await downloadFile(config, FILE)).toEqual({ blob, updatedMs: 1000, seq: 1 });
    const put = server.requests.find((r) => r.method === 'PUT')!;
    expect(put.headers).toMatchObject({ 'content-type': 'application/octet-stream', 'x-updated-ms': '1000', 'x-deleted': '0' });
  });

  test('a deletion sends "X-Deleted: 1" and an empty body; the file then downloads as none', async () => {
    await uploadFile(config, FILE, new Uint8Array([1]), 1000);
    expect(await uploadFile(config, FILE, null, 2000)).toEqual({ ok: true, seq: 2 });
    const deletion = server.requests.filter((r) => r.method === 'PUT')[1];
    expect(deletion.headers['x-deleted']).toBe('1');
    expect(deletion.bodyBytes).toBe(0);
    expect(await downloadFile(config, FILE)).toBeNull();
  });

  test('a stored version as new or newer answers a conflict with its time', async () => {
    await uploadFile(config, FILE, new Uint8Array([1]), 1000);
    expect(await uploadFile(config, FILE, new Uint8Array([2]), 1000)).toEqual({ ok: false, conflict: true, remoteUpdatedMs: 1000 });
    server.fault({ method: 'PUT', status: 409, body: 'not json', times: 1 });
    expect(await uploadFile(config, FILE, new Uint8Array([2]), 5000)).toEqual({ ok: false, conflict: true, remoteUpdatedMs: 0 });
  });

  test('a download without "x-updated-ms" or "x-seq" answers 0 for them', async () => {
    await uploadFile(config, FILE, new Uint8Array([1]), 1000);
    server.fault({ path: /files/, method: 'GET', omitHeaders: ['x-updated-ms', 'x-seq'], times: 1 });
    expect(await downloadFile(config, FILE)).toMatchObject({ updatedMs: 0, seq: 0 });
  });
});

describe('answers the client cannot read', () => {
  const change = { fileId: FILE, seq: 1, deleted: false, updatedMs: 5 };
  test.each([
    ['an empty body', ''],
    ['a page of a proxy', '<html><body>502 Bad Gateway</body></html>'],
    ['null', 'null'],
    ['a list', '[]'],
    ['a seq as text', JSON.stringify({ seq: '9', changes: [] })],
    ['a negative seq', JSON.stringify({ seq: -1, changes: [] })],
    ['a fractional seq', JSON.stringify({ seq: 1.5, changes: [] })],
    ['no changes', JSON.stringify({ seq: 1 })],
    ['a change that is null', JSON.stringify({ seq: 1, changes: [null] })],
    ['a change without its file id', JSON.stringify({ seq: 1, changes: [{ ...change, fileId: undefined }] })],
    ['a change whose seq is text', JSON.stringify({ seq: 1, changes: [{ ...change, seq: '1' }] })],
    ['a change whose deletion flag is text', JSON.stringify({ seq: 1, changes: [{ ...change, deleted: 'false' }] })],
    ['a change without a time', JSON.stringify({ seq: 1, changes: [{ ...change, updatedMs: null }] })],
  ])('a change list with %s is refused as unreadable', async (_, body) => {
    server.fault({ path: /changes/, status: 200, body, times: 1 });
    const failure = await fetchChanges(config, 0).catch((error: unknown) => error);
    expect(failure).toMatchObject({ name: 'SyncAnswerUnreadable' });
    expect(syncFailureText(failure)).toBe('동기화 서버의 응답을 읽을 수 없습니다.');
  });

  test('a change list of the protocol\'s shape passes whole', async () => {
    const answer = { seq: 7, changes: [change, { fileId: 'not ours', seq: 7, deleted: true, updatedMs: 0 }] };
    server.fault({ path: /changes/, status: 200, body: JSON.stringify(answer), times: 1 });
    expect(await fetchChanges(config, 0)).toEqual(answer);
  });

  test.each([
    ['an accepted upload without its seq', 'PUT', /files/, '{}', () => uploadFile(config, FILE, new Uint8Array([1]), 1)],
    ['an accepted upload that is not JSON', 'PUT', /files/, 'OK', () => uploadFile(config, FILE, new Uint8Array([1]), 1)],
    ['an existence answer of null', 'GET', /exists/, 'null', () => accountExists(server.url, keys.accountId)],
  ])('%s is unreadable', async (_, method, path, body, call) => {
    server.fault({ method, path, status: 200, body, times: 1 });
    await expect(call()).rejects.toMatchObject({ name: 'SyncAnswerUnreadable' });
  });

  test('an announced seq that is not a whole number from 0 is ignored', async () => {
    const seen: number[] = [];
    await fetchChanges(config, 0);
    void readSyncEvents(config, (seq) => seen.push(seq), new AbortController().signal).catch(() => undefined);
    await vi.waitFor(() => expect(server.openStreams()).toBe(1), { timeout: 5000, interval: 10 });
    server.sendRaw('data: {"seq":-1}\n\ndata: {"seq":2.5}\n\ndata: {"seq":1e300}\n\ndata: {"seq":4}\n\n');
    await vi.waitFor(() => expect(seen).toEqual([4]), { timeout: 5000, interval: 10 });
  });
});

describe('failures in words', () => {
  test.each([
    ['a server that is not there', () => fetchChanges({ baseUrl: 'http://127.0.0.1:1', keys }, 0), 'SyncConnectionError', '동기화 서버에 연결할 수 없거나 연결이 끊어졌습니다.'],
    ['a connection cut before the answer', () => (server.fault({ cut: 'before-head' }), fetchChanges(config, 0)), 'SyncConnectionError', '동기화 서버에 연결할 수 없거나 연결이 끊어졌습니다.'],
    ['a connection cut inside the answer', () => (server.fault({ cut: 'mid-body' }), fetchChanges(config, 0)), 'SyncConnectionError', '동기화 서버에 연결할 수 없거나 연결이 끊어졌습니다.'],
    ['a server error', () => (server.fault({ status: 502 }), downloadFile(config, FILE)), 'SyncHttpError', '동기화 서버에서 오류가 발생했습니다 (HTTP 502).'],
  ])('%s', async (_, call, name, text) => {
    const failure = await call().catch((error: unknown) => error);
    expect(failure).toMatchObject({ name });
    expect(syncFailureText(failure)).toBe(text);
  });
});

describe('clock', () => {
  test('the skew follows "x-server-time" of health and authorised answers, not of the existence check', async () => {
    server.clockOffsetMs = 5 * 60_000;
    await isSyncServerHealthy(server.url);
    expect(getClockSkew()).toBeGreaterThan(5 * 60_000 - 2000);
    server.clockOffsetMs = -60_000;
    await accountExists(server.url, keys.accountId);
    expect(getClockSkew()).toBeGreaterThan(60_000);
    await fetchChanges(config, 0);
    expect(Math.abs(getClockSkew() + 60_000)).toBeLessThan(2000);
  });

  test.each(['0', '-5', 'soon', null])('an "x-server-time" of %j leaves the skew as it was', async (value) => {
    server.clockOffsetMs = 3 * 60_000;
    await fetchChanges(config, 0);
    const before = getClockSkew();
    server.fault({ serverTime: value, times: 1 });
    await fetchChanges(config, 0);
    expect(getClockSkew()).toBe(before);
  });
});

describe('event stream', () => {
  async function openStream(onSeq: (seq: number) => void, signal = new AbortController().signal) {
    await fetchChanges(config, 0);
    const reading = readSyncEvents(config, onSeq, signal);
    reading.catch(() => undefined);
    await vi.waitFor(() => expect(server.openStreams()).toBe(1), { timeout: 5000, interval: 10 });
    return { reading }; // wrapped: an async function would wait for the stream to end
  }

  test('announces stored changes and ignores other lines', async () => {
    const seen: number[] = [];
    const { reading } = await openStream((seq) => seen.push(seq));
    server.sendRaw(': comment\nevent: change\nid: 4\ndata: not json\ndata: {"seq":"7"}\ndata: {"other":1}\n\n');
    await uploadFile(config, FILE, new Uint8Array([1]), 1);
    await vi.waitFor(() => expect(seen).toEqual([1]), { timeout: 5000, interval: 10 });
    server.closeStreams();
    await expect(reading).resolves.toBeUndefined();
    expect(seen).toEqual([1]);
  });

  test('a line split across chunks is read once it is complete, with or without the blank after "data:"', async () => {
    const seen: number[] = [];
    await openStream((seq) => seen.push(seq));
    server.sendRaw('data: {"se');
    await new Promise((r) => setTimeout(r, 50));
    expect(seen).toEqual([]);
    server.sendRaw('q":7}\r\ndata:{"seq":8}\n');
    await vi.waitFor(() => expect(seen).toEqual([7, 8]), { timeout: 5000, interval: 10 });
  });

  test('a stream silent for 90 s fails with the heartbeat text; a comment every 30 s keeps it open', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { reading } = await openStream(() => undefined);
    const failed = vi.fn();
    reading.catch(failed);
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(30_000);
      server.sendRaw(': keep-alive\n\n');
      await realDelay(50); // the comment reaches the reader
    }
    expect(failed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(90_000);
    await expect(reading).rejects.toThrow('sync events 하트비트 끊김 — 재연결');
  });

  test('a line may be long, but one longer than the limit fails the stream without waiting for its end', async () => {
    const seen: number[] = [];
    const { reading } = await openStream((seq) => seen.push(seq));
    const padded = `data: {"seq":3,"pad":"${'x'.repeat(SSE_MAX_LINE_CHARS - 30)}"}`;
    server.sendRaw(`${padded.slice(0, 20_000)}`);
    server.sendRaw(`${padded.slice(20_000)}\n`);
    await vi.waitFor(() => expect(seen).toEqual([3]), { timeout: 5000, interval: 10 });
    for (let i = 0; i < 5; i++) server.sendRaw(`data: ${'y'.repeat(16 * 1024)}`);
    await expect(reading).rejects.toMatchObject({ name: 'EventLineTooLong' });
    await vi.waitFor(() => expect(server.openStreams()).toBe(0), { timeout: 5000, interval: 10 });
  });

  test('aborting the signal ends the request', async () => {
    const controller = new AbortController();
    const { reading } = await openStream(() => undefined, controller.signal);
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: 'AbortError' });
    await vi.waitFor(() => expect(server.openStreams()).toBe(0), { timeout: 5000, interval: 10 });
  });
});
