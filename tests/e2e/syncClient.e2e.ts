// The sync keys, envelope and protocol client in the real web view (its
// WebCrypto, the shell's HTTP facility and secret protection), against the
// fake sync server on 127.0.0.1.
import { createServer, type Socket } from 'node:net';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { FakeSyncServer } from '../fakes/syncServer';
import { launchApp, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';

type KeysModule = typeof import('../../page/sync/keys');
type EnvelopeModule = typeof import('../../page/sync/envelope');
type ClientModule = typeof import('../../page/sync/client');
type BytesModule = typeof import('../../page/text/bytes');
declare global {
  interface Window {
    syncKeys: KeysModule;
    syncEnvelope: EnvelopeModule;
    syncClient: ClientModule;
    syncBytes: BytesModule;
    syncHeld?: { controller: AbortController; seen: number[]; reading: Promise<string> };
  }
}

let app: RunningApp;
let server: FakeSyncServer;

beforeAll(async () => {
  server = await FakeSyncServer.start({ keepAliveMs: 0 });
  app = await launchApp();
  await loadPageModule(app.page, 'page/sync/keys.ts', 'syncKeys');
  await loadPageModule(app.page, 'page/sync/envelope.ts', 'syncEnvelope');
  await loadPageModule(app.page, 'page/sync/client.ts', 'syncClient');
  await loadPageModule(app.page, 'page/text/bytes.ts', 'syncBytes');
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await server?.stop();
});

describe('keys and envelope in the web view', () => {
  test('derive the known-answer keys and open the blob sealed by Node', async () => {
    const result = await app.page.evaluate(async () => {
      const { deriveSyncKeys, fileIdFor } = window.syncKeys;
      const { toHex, fromBase64 } = window.syncBytes;
      const keys = await deriveSyncKeys('alice@example', 'correct horse 배터리');
      const rel = 'notes/회의.0123456789abcdef/메모.fedcba9876543210.md';
      const fileId = await fileIdFor(keys, rel);
      const opened = await window.syncEnvelope.openEnvelope(
        keys,
        fileId,
        fromBase64(
          'AAECAwQFBgcICQoLoqZ88RASlqDeHyo7C6HTkASiJeH4edMiLRguCpv25NmPNVmzQr+Ik2erKHQStdLSeFmvS3v25LrRP0UVQSOGDCCimvnkF1TmHDrstdzgwsO6f9XWeSrcKeMU5OuH8pLNMlLdEzQ/WnNzvSRK9MZzpzyJMRO3t9BezfgRZoZfVTo=',
        ),
      );
      return {
        accountId: keys.accountId,
        authKey: keys.authKey,
        encKey: toHex(keys.encKeyRaw),
        fileId,
        rel: opened.rel,
        body: new TextDecoder().decode(opened.body),
      };
    });
    expect(result).toEqual({
      accountId: 'ef554e6146c8caa3828952a6e846101c1aca0fe096d98edf03d0ee5bc808c0c2',
      authKey: '2a8a8f7097d28d0c0ce8e308b0e01976b51aa8f3b6890d129da0401183526454',
      encKey: 'a328aa4cdda60aeb5a64269b042f119f6a6d8276d8883b2b454249203862c06b',
      fileId: 'ffc7cbffba610c1bf2e5c7e065bd9e3d63ddd813fb413c4209df5e5c8f6ac87b',
      rel: 'notes/회의.0123456789abcdef/메모.fedcba9876543210.md',
      body: '---\nid: fedcba9876543210\n---\n\n안녕',
    });
  });

  test('the stored form is protected by the shell and reads back', async () => {
    const result = await app.page.evaluate(async () => {
      const { deriveSyncKeys, encodeSyncKeys, decodeSyncKeys } = window.syncKeys;
      const keys = await deriveSyncKeys('stored', 'pk');
      const stored = await encodeSyncKeys(keys);
      const back = await decodeSyncKeys(stored);
      return { stored, authKey: keys.authKey, same: back?.authKey === keys.authKey && back?.accountId === keys.accountId };
    });
    expect(result.same).toBe(true);
    expect(result.stored).not.toContain(result.authKey);
    expect(result.stored.startsWith('eyJ2Ijox')).toBe(false); // not the bare base64 of {"v":1
  });
});

describe('the client through the shell', () => {
  test('checks, uploads, lists and downloads a sealed file', async () => {
    const result = await app.page.evaluate(async (base) => {
      const { deriveSyncKeys, fileIdFor } = window.syncKeys;
      const client = window.syncClient;
      const keys = await deriveSyncKeys('web-view', 'pk');
      const config = { baseUrl: base + '/', keys };
      const healthy = await client.isSyncServerHealthy(base);
      const before = await client.accountExists(base, keys.accountId);
      await client.fetchChanges(config, 0);
      const after = await client.accountExists(base, keys.accountId);
      const fileId = await fileIdFor(keys, 'notes/a.md');
      const blob = await window.syncEnvelope.sealEnvelope(keys, fileId, 'notes/a.md', new TextEncoder().encode('본문'));
      const put = await client.uploadFile(config, fileId, blob, 1234);
      const again = await client.uploadFile(config, fileId, blob, 1000);
      const changes = await client.fetchChanges(config, 0);
      const file = await client.downloadFile(config, fileId);
      const opened = await window.syncEnvelope.openEnvelope(keys, fileId, file!.blob);
      const wrong = await deriveSyncKeys('web-view', 'other');
      const refused = await client.fetchChanges({ baseUrl: base, keys: wrong }, 0).catch((error: Error) => [error.name, error.message]);
      return { healthy, before, after, put, again, changes, updatedMs: file!.updatedMs, text: new TextDecoder().decode(opened.body), refused };
    }, server.url);
    expect(result).toMatchObject({
      healthy: true,
      before: false,
      after: true,
      put: { ok: true, seq: 1 },
      again: { ok: false, conflict: true, remoteUpdatedMs: 1234 },
      changes: { seq: 1, changes: [{ seq: 1, deleted: false, updatedMs: 1234 }] },
      updatedMs: 1234,
      text: '본문',
      refused: ['SyncAuthError', '아이디는 있으나 패스키가 일치하지 않습니다'],
    });
  });

  test('the event stream announces new changes and ends when aborted', async () => {
    await app.page.evaluate(async (base) => {
      const keys = await window.syncKeys.deriveSyncKeys('events', 'pk');
      const config = { baseUrl: base, keys };
      await window.syncClient.fetchChanges(config, 0);
      const controller = new AbortController();
      const seen: number[] = [];
      const reading = window.syncClient
        .readSyncEvents(config, (seq) => seen.push(seq), controller.signal)
        .then(() => 'ended', (error: Error) => error.name);
      window.syncHeld = { controller, seen, reading };
    }, server.url);
    await expect.poll(() => server.openStreams(), { timeout: 10_000 }).toBe(1);
    server.sendRaw('data: {"se');
    server.sendRaw('q":5}\n\n: keep-alive\n\ndata: {"seq":6}\n\n');
    await expect.poll(() => app.page.evaluate(() => window.syncHeld!.seen), { timeout: 10_000 }).toEqual([5, 6]);
    const outcome = await app.page.evaluate(() => {
      window.syncHeld!.controller.abort();
      return window.syncHeld!.reading;
    });
    expect(outcome).toBe('AbortError');
    await expect.poll(() => server.openStreams(), { timeout: 10_000 }).toBe(0);
  });
});

describe('failures through the shell, in words', () => {
  test('a server that is down and one that never completes the connection each read as their own text, without the address', async () => {
    const down = await FakeSyncServer.start();
    await down.goDown();
    // Accepts and says nothing: the TLS handshake of an https request never ends.
    const held: Socket[] = [];
    const mute = createServer((socket) => held.push(socket));
    await new Promise<void>((done) => mute.listen(0, '127.0.0.1', done));
    const mutePort = (mute.address() as { port: number }).port;
    try {
      const outcomes = await app.page.evaluate(
        async (refused, stalled) => {
          const keys = await window.syncKeys.deriveSyncKeys('failures', 'pk');
          const attempt = (baseUrl: string) =>
            window.syncClient.fetchChanges({ baseUrl, keys }, 0).then(
              () => null,
              (error: Error) => ({ name: error.name, text: window.syncClient.syncFailureText(error), detail: error.message, accountId: keys.accountId }),
            );
          return Promise.all([attempt(refused), attempt(stalled)]);
        },
        down.url,
        `https://127.0.0.1:${mutePort}`,
      );
      expect(outcomes).toEqual([
        {
          name: 'SyncConnectionError',
          text: '동기화 서버에 연결할 수 없거나 연결이 끊어졌습니다.',
          detail: expect.stringMatching(/^error sending request for url \(http:\/\/127\.0\.0\.1:\d+\/sync\/v1\/a\/[0-9a-f]{64}\/changes\/0\): 연결이 거부됨$/),
          accountId: expect.any(String),
        },
        {
          name: 'SyncConnectionError',
          text: '동기화 서버가 제한 시간 안에 응답하지 않았습니다.',
          detail: expect.stringContaining('connection timed out after 10000 ms'),
          accountId: expect.any(String),
        },
      ]);
      // the address, with the account id, stays in the detail
      for (const outcome of outcomes) expect(outcome!.detail).toContain(outcome!.accountId);
    } finally {
      for (const socket of held) socket.destroy();
      await new Promise((done) => mute.close(done));
      await down.stop();
    }
  }, 60_000);
});
