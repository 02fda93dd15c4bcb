// One large memo file in a batch of small ones, in the real program: 200
// memo files written into the vault at once, until they are rows, against
// the same 200 files with one 9 MiB memo among them (the time until the 200
// small ones are rows, and until the large one is too). Beside the times,
// the longest wait of a native call made over and over by the page meanwhile
// and the longest frame: what the user feels while the batch applies.
//   baseline  the batch of small files alone, in the same run
//   program   the same batch with the large file
// Prints a table; asserts nothing about the figures. NILK_BENCH_PROGRAM
// names another build of the program to measure (a "before").
import BetterSqlite3 from 'better-sqlite3';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, test } from 'vitest';
import { launchDesktopApp, type RunningApp } from '../../tests/e2e/harness';
import { memoText, taggedUid } from '../../tests/support/memoDatabase';
import { benchTable, recordFrames, recordLongestCall } from '../benchReport';
import { memoFileText } from '../memoHome';

const SMALL = 200;
const LARGE_BYTES = 9 * 1024 * 1024;
const WAIT_MS = 120_000;

const table = benchTable('baseline');

afterAll(() => table.print());

interface BatchFigures {
  /** Until the small files are rows. */
  smallMs: number;
  /** Until every file is a row. */
  ms: number;
  longestCall: number;
  longestFrame: number;
}

/** Writes the batch into a new folder's directory and waits until every file is a row; the page probes meanwhile. */
async function applyBatch(app: RunningApp, tag: number, withLarge: boolean): Promise<BatchFigures> {
  const folderUid = taggedUid(tag, 0xb0);
  const dir = join(app.dataDir, 'vault/notes', `Batch-${tag}.${folderUid}`);
  const reader = new BetterSqlite3(join(app.dataDir, 'corvik-note.db'), { readonly: true });
  const large = taggedUid(9999, tag);
  const rowsIn = (but = '') =>
    (
      reader
        .prepare('SELECT count(*) AS n FROM project_items i JOIN projects p ON p.id = i.project_id WHERE p.uid = ? AND i.uid <> ?')
        .get(folderUid, but) as { n: number }
    ).n;
  const stopCalls = await recordLongestCall(app.page, 'vault_root');
  const stopFrames = await recordFrames(app.page);
  const expected = SMALL + (withLarge ? 1 : 0);
  const start = performance.now();
  mkdirSync(dir);
  for (let i = 0; i < SMALL; i++) {
    const uid = taggedUid(i, tag);
    const { title, content } = memoText(i);
    writeFileSync(join(dir, `memo-${i}.${uid}.md`), memoFileText(uid, title, content));
    if (withLarge && i === SMALL / 2) {
      const line = '큰 메모의 한 줄, a line of the large memo. ';
      writeFileSync(join(dir, `large.${large}.md`), memoFileText(large, 'large', line.repeat(Math.ceil(LARGE_BYTES / Buffer.byteLength(line)))));
    }
  }
  const deadline = Date.now() + WAIT_MS;
  let smallMs: number | undefined;
  while (rowsIn() < expected && Date.now() < deadline) {
    if (smallMs === undefined && rowsIn(large) >= SMALL) smallMs = performance.now() - start;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const ms = performance.now() - start;
  const done = rowsIn();
  reader.close();
  const longestFrame = await stopFrames();
  const longestCall = await stopCalls();
  if (done < expected) console.warn(`batch ${tag}: ${done} of ${expected} rows`);
  return { smallMs: smallMs ?? ms, ms, longestCall, longestFrame };
}

test('a 9 MiB memo in a batch of small ones', async () => {
  let app: RunningApp | undefined;
  try {
    app = await launchDesktopApp({ program: process.env.NILK_BENCH_PROGRAM });
    // A first batch warms the importer, so that both measured batches find it ready.
    await applyBatch(app, 0xa1, false);
    const small = await applyBatch(app, 0xa2, false);
    const large = await applyBatch(app, 0xa3, true);
    const add = (measure: string, base: number, program: number) =>
      table.recordCells(measure, `${base.toFixed(0)} ms`, `${program.toFixed(0)} ms`, `${(program / Math.max(base, 1)).toFixed(1)}×`);
    add(`${SMALL} small memo files → rows`, small.ms, large.smallMs);
    add(`… and the 9 MiB one too`, small.ms, large.ms);
    add('longest native call meanwhile', small.longestCall, large.longestCall);
    add('longest frame meanwhile', small.longestFrame, large.longestFrame);
  } finally {
    await app?.stop({ removeHome: true });
  }
});
