// Bulk vault work in the real program, at 1,000 and 10,000 memos (Korean and
// English, of realistic length), each figure beside its floor measured in the
// same run on the same disk:
//   first export     the boot's export of every memo into an empty vault
//                    | C loops writing the same files with write+fsync+rename,
//                    as many at once as the program has writers
//   outside rewrite  1,000 memo files rewritten by another editor, from the
//                    first write until the database holds every new text |
//                    the watcher's 500 ms of quiet time, then reading them
//                    and one raw UPDATE each on a copy of the database
//   reconcile        the reconcile of an unchanged vault, timed in the page,
//                    with the longest quick native call meanwhile
//                    | a `find` walk over the vault listing size and time
//   3,000 dropped    3,000 new memo files written into the vault at once,
//                    until all are rows, with the longest frame meanwhile
//                    | reading them and one raw INSERT each on a copy
//   page heap        what the page's script heap retains after the first
//                    export, the rewrite and the drop | what it held at rest
//                    before the export
// The two outside measures include writing the files and the quiet time the
// watcher (500 ms) and the importer (300 ms) wait for after the last change;
// their notes give the time the writing took and the time after the writing
// and both waits.
// Prints a table; asserts nothing about the figures.
// NILK_BENCH_SIZES="1000" picks the sizes (default 1000 and 10000; 50000
// only when named: NILK_BENCH_SIZES="1000,10000,50000"). NILK_BENCH_PROGRAM
// names another build of the program to measure (a "before"); the reconcile
// is timed with this tree's page code in either.
import BetterSqlite3 from 'better-sqlite3';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { afterAll, beforeAll, test } from 'vitest';
import { launchApp, repoRoot, type RunningApp } from '../../tests/e2e/harness';
import { loadPageModule } from '../../tests/e2e/pageModule';
import { fillMemoDatabase, memoText, taggedUid as hex16 } from '../../tests/support/memoDatabase';
import { benchTable, recordFrames, recordLongestCall, retainedHeapMb } from '../benchReport';
import { memoFileText, untilSettled } from '../memoHome';

const SIZES = (process.env.NILK_BENCH_SIZES ?? '1000,10000').split(',').map(Number);
const REWRITTEN = 1000;
const DROPPED = 3000;
const FOLDERS = 20;
const WAIT_MS = 300_000;
/** The watcher's quiet time after the last change, which any importer of outside edits waits for. */
const WATCHER_QUIET_MS = 500;
/** What the watcher's debounce and the importer's batch timer wait after the last change. */
const QUIET_MS = WATCHER_QUIET_MS + 300;
/** The program's writers of a bulk export (src/vault/VaultFiles.cpp), which the export floor uses too. */
const EXPORT_WRITERS = Number(/constexpr qsizetype kWriters = (\d+);/.exec(readFileSync(join(repoRoot, 'src/vault/VaultFiles.cpp'), 'utf8'))?.[1]);

declare global {
  interface Window {
    __bench: { contentLoaded?: number; exportDone?: number };
    nilkBench: typeof import('./benchEntry');
  }
}

const table = benchTable();
const record = table.record;

/** The time after the files were written and the quiet time had passed, with its ratio to the floor. */
const afterQuiet = (doneMs: number, writtenMs: number, floorMs: number) => {
  const ms = doneMs - writtenMs - QUIET_MS;
  return `after writing and the quiet time ${ms.toFixed(0)} ms, ${(ms / floorMs).toFixed(1)}×`;
};

/** A row of what the page's heap retains after `what`, against what it held at rest before. */
const recordHeap = (what: string, beforeMb: number, afterMb: number) =>
  table.recordCells(`page heap retained after ${what}`, `${beforeMb.toFixed(1)} MB (at rest before)`, `${afterMb.toFixed(1)} MB`, `${afterMb - beforeMb >= 0 ? '+' : ''}${(afterMb - beforeMb).toFixed(1)} MB`);

let floorWrite: string;

beforeAll(() => {
  const dir = join(tmpdir(), `nilk-bench-${process.pid}`);
  mkdirSync(dir, { recursive: true });
  floorWrite = join(dir, 'floorWrite');
  execFileSync('cc', ['-O2', '-pthread', '-o', floorWrite, join(repoRoot, 'bench/vault/floorWrite.c')]);
  if (!(EXPORT_WRITERS > 0)) throw new Error('the number of the program\'s export writers was not found in src/vault/VaultFiles.cpp');
});

afterAll(() => table.print());

function listFiles(dir: string): string[] {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name));
}

/** Milliseconds the C loops take to write the same files into a fresh folder beside the vault. */
function floorOfWrites(vault: string, target: string): number {
  const files = listFiles(join(vault, 'notes'));
  const chunks: Buffer[] = [];
  for (const file of files) {
    const bytes = readFileSync(file);
    chunks.push(Buffer.from(`${relative(vault, file)}\t${bytes.length}\n`), bytes);
  }
  mkdirSync(target, { recursive: true });
  const run = spawnSync(floorWrite, [target, String(EXPORT_WRITERS)], { input: Buffer.concat(chunks) });
  if (run.status !== 0) throw new Error(`floor write failed: ${run.stderr}`);
  rmSync(target, { recursive: true, force: true });
  return Number(run.stdout.toString().trim());
}

async function waitFor<T>(what: string, check: () => T | undefined | false, timeoutMs = WAIT_MS): Promise<T | undefined> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  console.warn(`gave up waiting for ${what}`);
  return undefined;
}

for (const size of SIZES) {
  test(`a vault of ${size.toLocaleString('en')} memos`, async () => {
    let app: RunningApp | undefined;
    try {
      app = await launchApp({ program: process.env.NILK_BENCH_PROGRAM });
      const page = app.page;
      await page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 60_000 });
      const vault = join(app.dataDir, 'vault');
      const dbPath = join(app.dataDir, 'corvik-note.db');
      const reader = new BetterSqlite3(dbPath, { readonly: true });
      const count = (query: string, ...values: unknown[]) => (reader.prepare(query).get(...values) as { n: number }).n;
      await untilSettled(page, app.dataDir);
      const heapAtRest = await retainedHeapMb(page);

      // First export: the boot of a page whose database holds the memos and whose index is empty.
      await page.evaluateOnNewDocument(() => {
        window.__bench = {};
        document.addEventListener('DOMContentLoaded', () => (window.__bench.contentLoaded = performance.now()));
        const info = console.info.bind(console);
        console.info = (...args: unknown[]) => {
          if (String(args[0]).includes('최초 export 완료')) window.__bench.exportDone = performance.now();
          info(...args);
        };
      });
      fillMemoDatabase(dbPath, size, FOLDERS);
      await page.reload();
      const exported = await page.waitForFunction(() => window.__bench.exportDone !== undefined && window.__bench, {
        timeout: WAIT_MS,
        polling: 50,
      });
      const marks = (await exported.jsonValue()) as { contentLoaded: number; exportDone: number };
      record(
        `first export, ${size} memos`,
        floorOfWrites(vault, join(app.home, 'floor-export')),
        marks.exportDone - marks.contentLoaded,
        `floor: ${EXPORT_WRITERS} writers, as the program's`,
      );
      await untilSettled(page, app.dataDir, size);
      recordHeap(`the first export of ${size}`, heapAtRest, await retainedHeapMb(page));

      // The watcher is live once a file written from outside arrives.
      const probeUid = hex16(1, 0xcc);
      const folderDir = readdirSync(join(vault, 'notes')).find((name) => name.endsWith(hex16(0, 0xf0)))!;
      writeFileSync(join(vault, 'notes', folderDir, `probe.${probeUid}.md`), memoFileText(probeUid, 'probe', 'probe'));
      await waitFor('the probe file', () => count(`SELECT count(*) AS n FROM project_items WHERE uid = '${probeUid}'`) === 1);

      // Reconcile of the unchanged vault, in the page, against a `find` walk; meanwhile
      // the page calls a quick native command again and again, as the window's own calls would.
      await loadPageModule(page, 'bench/vault/benchEntry.ts', 'nilkBench');
      const stopCalls = await recordLongestCall(page, 'vault_reset_pending');
      const reconcileMs = await page.evaluate(async () => {
        const start = performance.now();
        await window.nilkBench.reconcileVault();
        return performance.now() - start;
      });
      const longestCall = await stopCalls();
      const walkStart = performance.now();
      execFileSync('find', [vault, '-type', 'f', '-printf', '%P %s %T@\n'], { maxBuffer: 1 << 28 });
      record(
        `reconcile, unchanged vault of ${size}`,
        performance.now() - walkStart,
        reconcileMs,
        `longest native call meanwhile ${longestCall.toFixed(0)} ms`,
      );

      // Another editor rewrites 1,000 memo files.
      const itemFiles = listFiles(join(vault, 'notes')).filter((file) => !file.endsWith('_folder.md') && !file.includes(probeUid));
      const rewritten = itemFiles.slice(0, REWRITTEN);
      const rewriteStart = performance.now();
      for (const file of rewritten) {
        const text = readFileSync(file, 'utf8').replace(/updated: .*/, 'updated: "2026-12-01T09:00:00.000+00:00"');
        writeFileSync(file, `${text}\n(다른 편집기에서 고침)`);
      }
      const rewrittenMs = performance.now() - rewriteStart;
      // Only the rewritten rows are read, so that looking costs little beside what is timed.
      const rewrittenUids = JSON.stringify(rewritten.map((file) => readFileSync(file, 'utf8').slice(8, 24)));
      const countRewritten = () =>
        count(
          "SELECT count(*) AS n FROM project_items WHERE uid IN (SELECT value FROM json_each(?)) AND content LIKE '%(다른 편집기에서 고침)'",
          rewrittenUids,
        );
      await waitFor('the rewritten memos', () => countRewritten() >= rewritten.length);
      const rewriteMs = performance.now() - rewriteStart;
      const done = countRewritten();
      const copy = join(app.home, 'floor.db');
      copyFileSync(dbPath, copy);
      const floorDb = new BetterSqlite3(copy);
      floorDb.pragma('journal_mode = WAL');
      floorDb.pragma('synchronous = NORMAL');
      const update = floorDb.prepare('UPDATE project_items SET content = ?, updated_at = ? WHERE uid = ?');
      const floorRewriteStart = performance.now();
      for (const file of rewritten) {
        const text = readFileSync(file, 'utf8');
        update.run(text.slice(text.indexOf('\n---\n') + 5), '2026-12-01T18:00:00.000000', text.slice(8, 24));
      }
      const rewriteFloor = performance.now() - floorRewriteStart;
      record(
        `outside rewrite of ${REWRITTEN} → database, from the first write (vault of ${size}); floor: the watcher's ${WATCHER_QUIET_MS} ms, reads and one raw UPDATE each`,
        WATCHER_QUIET_MS + rewriteFloor,
        rewriteMs,
        `${done < rewritten.length ? `${done} of ${rewritten.length}, ` : ''}writing took ${rewrittenMs.toFixed(0)} ms; ${afterQuiet(rewriteMs, rewrittenMs, rewriteFloor)}`,
      );
      await untilSettled(page, app.dataDir);
      recordHeap(`the outside rewrite of ${REWRITTEN} (vault of ${size})`, heapAtRest, await retainedHeapMb(page));

      // 3,000 memo files dropped into a new folder at once.
      const dropDir = join(vault, 'notes', `Dropped.${hex16(7, 0xdd)}`);
      const dropped = Array.from({ length: DROPPED }, (_, i) => {
        const { title, content } = memoText(i + 7);
        const uid = hex16(i, 0xd0);
        return { uid, title, content, name: `dropped-${i}.${uid}.md` };
      });
      const stopFrames = await recordFrames(page);
      const dropStart = performance.now();
      mkdirSync(dropDir);
      for (const file of dropped) writeFileSync(join(dropDir, file.name), memoFileText(file.uid, file.title, file.content));
      const droppedMs = performance.now() - dropStart;
      const countDropped = () =>
        count(`SELECT count(*) AS n FROM project_items i JOIN projects p ON p.id = i.project_id WHERE p.uid = '${hex16(7, 0xdd)}'`);
      await waitFor('the dropped memos', () => countDropped() >= DROPPED);
      const dropMs = performance.now() - dropStart;
      const longestFrame = await stopFrames();
      const imported = countDropped();
      const insert = floorDb.prepare("INSERT INTO project_items (uid, project_id, kind, title, content, created_at, updated_at) VALUES (?, 1, 'memo', ?, ?, ?, ?)");
      const floorDropStart = performance.now();
      for (const file of dropped) {
        const text = readFileSync(join(dropDir, file.name), 'utf8');
        insert.run(`f${file.uid.slice(1)}`, file.title, text.slice(text.indexOf('\n---\n') + 5), '2026-03-01T18:00:00.000000', '2026-03-01T18:00:00.000000');
      }
      const dropFloor = performance.now() - floorDropStart;
      floorDb.close();
      record(
        `${DROPPED} files dropped → rows (vault of ${size})`,
        dropFloor,
        dropMs,
        `${imported < DROPPED ? `${imported} of ${DROPPED}, ` : ''}longest frame ${longestFrame.toFixed(0)} ms; ${afterQuiet(dropMs, droppedMs, dropFloor)}`,
      );
      await untilSettled(page, app.dataDir);
      recordHeap(`${DROPPED} dropped files (vault of ${size})`, heapAtRest, await retainedHeapMb(page));
      reader.close();
    } finally {
      await app?.stop({ removeHome: true });
    }
  });
}
