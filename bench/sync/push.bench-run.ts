// A sync push of 1,000 and 10,000 new vault files to the fake sync server on
// loopback, from the engine's start until it is quiet again (its uploads and
// the pulls their own announcements cause): in the real program (over the
// native vault, the program's database and the shell's HTTP facility), and
// in Node (the same engine over a temporary folder and SQLite). The floor is
// the same uploads done the simplest way in the same run, same place, same
// server: read each file, seal it, PUT it, three at a time. Prints its
// figures and the change-list requests of each push; asserts nothing.
import { mkdirSync, writeFileSync } from 'node:fs';
import { setMaxListeners } from 'node:events';
import { join } from 'node:path';
import { setTimeout as realDelay } from 'node:timers/promises';
import { afterAll, beforeAll, describe, test, vi } from 'vitest';
import { launchApp } from '../../tests/e2e/harness';
import { loadPageModule } from '../../tests/e2e/pageModule';
import { FakeSyncServer } from '../../tests/fakes/syncServer';
import { FsVault } from '../../tests/support/fsVault';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { makeDevice } from '../../tests/support/syncDevice';

vi.mock('../../page/platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);

import { deriveSyncKeys } from '../../page/sync/keys';
import { floorPush } from './floorPush';

const SIZES = [1000, 10_000];
/** A push still busy after this long is reported as such and left. */
const GIVE_UP_MS = 300_000;

const { sql } = useSqlFacility();
const rows: string[][] = [];
let server: FakeSyncServer;

beforeAll(async () => {
  setMaxListeners(0); // Node's fetch leaves a listener per request on the run's abort signal for a while
  server = await FakeSyncServer.start();
});

afterAll(async () => {
  await server.stop();
  console.log(['', table(['measure', 'floor', 'program', 'ratio', 'change-list requests'], rows), ''].join('\n'));
});

function table(head: string[], body: string[][]): string {
  const widths = head.map((cell, i) => Math.max(cell.length, ...body.map((row) => row[i]!.length)));
  const line = (row: string[]) => row.map((cell, i) => cell.padEnd(widths[i]!)).join(' | ');
  return [line(head), widths.map((w) => '-'.repeat(w)).join('-|-'), ...body.map(line)].join('\n');
}

const served = () => [...server.routeCounts.values()].reduce((sum, count) => sum + count, 0);
const changeLists = () => server.routeCounts.get('changes') ?? 0;

/** Korean and English texts of a memo's length; the importer leaves summaries to themselves. */
function benchFiles(count: number): Map<string, string> {
  const files = new Map<string, string>();
  for (let i = 0; i < count; i++) {
    const text = i % 2
      ? `# 회의록 ${i}\n\n- 일정 확인과 예산 검토\n- 다음 주 보고서 초안 준비\n\n${'참고 자료를 정리한다. '.repeat(20)}`
      : `# Meeting notes ${i}\n\n- check the schedule\n- draft the report\n\n${'Collect the references. '.repeat(20)}`;
    files.set(`.corviknote/summaries/bench-${String(i).padStart(5, '0')}.json`, `${JSON.stringify({ summary: text })}\n`);
  }
  return files;
}

/**
 * Waits until the server holds `count` files of the account, the engine is
 * idle and no request came for 300 ms; answers the ms from `started` to the
 * last request seen, or null after GIVE_UP_MS.
 */
async function quiet(accountId: string, count: number, started: number, engineIdle: () => Promise<void>): Promise<number | null> {
  let requests = -1;
  let lastChange = performance.now();
  for (;;) {
    const left = GIVE_UP_MS - (performance.now() - started);
    if (left <= 0) return null;
    const idle = await Promise.race([engineIdle().then(() => true, () => false), realDelay(left).then(() => false)]);
    if (!idle) return null;
    if (served() !== requests) {
      requests = served();
      lastChange = performance.now();
    } else if (server.files(accountId).size >= count && performance.now() - lastChange >= 300) {
      return lastChange - started;
    }
    await realDelay(100);
  }
}

function row(where: string, count: number, floorMs: number, programMs: number | null, changeListRequests: number) {
  const seconds = (ms: number) => `${(ms / 1000).toFixed(2)} s`;
  rows.push([
    `push of ${count.toLocaleString('en')} files (${where})`,
    seconds(floorMs),
    programMs === null ? `> ${seconds(GIVE_UP_MS)}` : seconds(programMs),
    programMs === null ? '-' : `${(programMs / floorMs).toFixed(2)}×`,
    String(changeListRequests),
  ]);
}

describe('in the program', () => {
  test.each(SIZES)('push of %i files', async (count) => {
    const app = await launchApp();
    try {
      const { page } = app;
      await page.waitForSelector('.task-sidebar', { timeout: 60_000 });
      const files = benchFiles(count);
      const vault = join(app.dataDir, 'vault');
      mkdirSync(join(vault, '.corviknote/summaries'), { recursive: true });
      for (const [rel, text] of files) writeFileSync(join(vault, rel), text);
      await realDelay(2000); // the watcher's report of them passes before anything is timed
      await loadPageModule(page, 'bench/sync/programPush.ts', 'SyncBench');
      type Bench = typeof import('./programPush');
      const floorMs = await page.evaluate(
        (url, id, rels) => (window as unknown as { SyncBench: Bench }).SyncBench.floor(url, id, rels),
        server.url,
        `bench-floor-program-${count}`,
        [...files.keys()],
      );
      const accountId = await page.evaluate(
        (url, id) => (window as unknown as { SyncBench: Bench }).SyncBench.prepare(url, id),
        server.url,
        `bench-program-${count}`,
      );
      const engineIdle = () => page.evaluate(() => (window as unknown as { SyncBench: Bench }).SyncBench.idle());
      const before = changeLists();
      const started = performance.now();
      await page.evaluate(() => (window as unknown as { SyncBench: Bench }).SyncBench.start());
      const programMs = await quiet(accountId, count, started, engineIdle);
      row('program', count, floorMs, programMs, changeLists() - before);
    } finally {
      await app.stop({ removeHome: true });
    }
  });
});

describe('in Node', () => {
  test.each(SIZES)('push of %i files', async (count) => {
    const files = benchFiles(count);
    const floorKeys = await deriveSyncKeys(`bench-floor-node-${count}`, 'passkey');
    const floorVault = FsVault.create();
    for (const [rel, text] of files) floorVault.edit(rel, text, { unseen: true });
    const floorMs = await floorPush({ baseUrl: server.url, keys: floorKeys }, floorVault, [...files.keys()]);
    floorVault.dispose();

    const keys = await deriveSyncKeys(`bench-node-${count}`, 'passkey');
    const device = makeDevice(`bench-${count}`, server, keys, sql);
    for (const [rel, text] of files) device.vault.edit(rel, text, { unseen: true });
    const before = changeLists();
    const started = performance.now();
    await device.engine.start();
    const programMs = await quiet(keys.accountId, count, started, () => device.engine.idle());
    row('Node', count, floorMs, programMs, changeLists() - before);
    await device.dispose();
  });
});
