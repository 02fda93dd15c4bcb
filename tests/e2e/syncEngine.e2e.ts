// The sync engine in two real programs (each its own home, vault and
// database) against one fake sync server: files written into one vault by
// another program arrive in the other vault, images included, and a
// deletion follows.
import { existsSync, mkdirSync, readFileSync, unlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { FakeSyncServer } from '../fakes/syncServer';
import { launchApp, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';

type EngineModule = typeof import('./syncEngineEntry');
declare global {
  interface Window {
    syncE2E: EngineModule;
  }
}

let server: FakeSyncServer;
let a: RunningApp;
let b: RunningApp;

const vaultFile = (app: RunningApp, rel: string) => join(app.dataDir, 'vault', ...rel.split('/'));

function write(app: RunningApp, rel: string, content: string | Uint8Array): void {
  mkdirSync(dirname(vaultFile(app, rel)), { recursive: true });
  writeFileSync(vaultFile(app, rel), content);
}

const read = (app: RunningApp, rel: string) => (existsSync(vaultFile(app, rel)) ? readFileSync(vaultFile(app, rel)) : null);

async function startEngine(app: RunningApp): Promise<void> {
  await loadPageModule(app.page, 'tests/e2e/syncEngineEntry.ts', 'syncE2E');
  await app.page.evaluate((url) => window.syncE2E.startEngine(url, 'two programs', 'passkey'), server.url);
}

beforeAll(async () => {
  server = await FakeSyncServer.start();
  [a, b] = await Promise.all([launchApp(), launchApp()]);
  await Promise.all([startEngine(a), startEngine(b)]);
});

afterAll(async () => {
  await Promise.all([a?.stop({ removeHome: true }), b?.stop({ removeHome: true })]);
  await server?.stop();
});

test('a note and an image written into one vault arrive in the other; a deletion follows', async () => {
  await expect.poll(() => server.openStreams(), { timeout: 20_000 }).toBe(2);
  const note = 'notes/여행.00112233aabbccdd/계획.0011223344556677.md';
  const image = 'attachments/2026-01/00112233445566ee.png';
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
  // A flush window is open for 5 s (as after closing a card editor): the
  // watcher's report of what is written now is pushed a second later.
  await a.page.evaluate(() => window.syncE2E.engine!.requestFlush());
  write(a, note, '---\nid: 0011223344556677\n---\n\n제주도 일정');
  write(a, image, png);

  await expect.poll(() => read(b, note)?.toString('utf8'), { timeout: 20_000 }).toBe('---\nid: 0011223344556677\n---\n\n제주도 일정');
  await expect.poll(() => read(b, image), { timeout: 20_000 }).toEqual(png);
  await expect.poll(() => b.page.evaluate(() => window.syncE2E.syncedPaths()), { timeout: 10_000 }).toEqual([image, note]);

  await a.page.evaluate(() => window.syncE2E.engine!.requestFlush());
  unlinkSync(vaultFile(a, note));
  await expect.poll(() => read(b, note), { timeout: 20_000 }).toBeNull();
  expect(read(b, image)).toEqual(png);
});
