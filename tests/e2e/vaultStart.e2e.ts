// Another tool writing into the vault while the program starts, as a
// file-syncing tool or a script does: new memo files, edits of memo files and
// a new folder with memos, every 50 ms from before the program is started
// until after its watcher has taken over. The start is made slow on purpose:
// every memo file of a vault of thousands was touched while the program was
// closed (as a checkout or a sync tool leaves them), so the start-up scan
// finds them all changed and reads them all, and many of the writes land
// while it does. Every text written must end as a row, with the database and
// the vault in agreement.
import BetterSqlite3 from 'better-sqlite3';
import { readdirSync, readFileSync, mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { itemFileText, parseItemFile } from '../../page/vault/frontMatter';
import { toIsoWithOffset } from '../../page/vault/times';
import { fillMemoDatabase, taggedUid } from '../support/memoDatabase';
import { dataDirOf, launchApp, makeHome, type RunningApp } from './harness';
import { memoFiles, until } from './vaultFiles';

const MEMOS = 2000;
/** How often the other tool writes. */
const WRITE_EVERY_MS = 50;

const home = makeHome();
const dataDir = dataDirOf(home);
const vault = join(dataDir, 'vault');
let app: RunningApp | undefined;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function rows(): { uid: string; content: string }[] {
  const db = new BetterSqlite3(join(dataDir, 'corvik-note.db'), { readonly: true });
  try {
    return db.prepare('SELECT uid, content FROM project_items').all() as { uid: string; content: string }[];
  } finally {
    db.close();
  }
}

function indexedItems(): Map<string, string> {
  const db = new BetterSqlite3(join(dataDir, 'corvik-note.db'), { readonly: true });
  try {
    const found = db.prepare("SELECT uid, rel_path FROM vault_index WHERE entity_type = 'item'").all() as { uid: string; rel_path: string }[];
    return new Map(found.map((row) => [row.uid, row.rel_path]));
  } finally {
    db.close();
  }
}

const memoText = (uid: string, title: string, body: string) => {
  const now = toIsoWithOffset(Date.now());
  return itemFileText({ id: uid, kind: 'memo', title, completed: false, hidden: false, favorite: false, created: now, updated: now }, body);
};

beforeAll(async () => {
  // A first start makes the database; the memos arrive while the program is down, and the next start writes their files.
  app = await launchApp({ home });
  await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  await app.stop();
  fillMemoDatabase(join(dataDir, 'corvik-note.db'), MEMOS);
  app = await launchApp({ home });
  await until('the first export', () => indexedItems().size === MEMOS && memoFiles(vault).length === MEMOS, 90_000);
  await app.stop();
  app = undefined;
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

test('memo files written and edited all through the start of a large vault all become rows', async () => {
  const files = memoFiles(vault);
  // Set in the middle of a millisecond: seconds as a float lose precision on the way to nanoseconds.
  const touchedMs = Date.now() + 1000;
  for (const rel of files) utimesSync(join(vault, rel), (touchedMs + 0.5) / 1000, (touchedMs + 0.5) / 1000);
  const folderDir = readdirSync(join(vault, 'notes')).find((name) => name.endsWith(`.${taggedUid(0, 0xf0)}`))!;
  const newFolderDir = `Later.${taggedUid(1, 0xc0)}`;

  const touchedInIndex = () => {
    const db = new BetterSqlite3(join(dataDir, 'corvik-note.db'), { readonly: true });
    try {
      return (db.prepare("SELECT count(*) AS n FROM vault_index WHERE entity_type = 'item' AND mtime_ms = ?").get(touchedMs) as { n: number }).n;
    } finally {
      db.close();
    }
  };
  const added = new Map<string, string>(); // uid → body
  const edited = new Map<string, string>(); // rel → body
  let writing = true;
  const writer = (async () => {
    for (let n = 0; writing; n++) {
      if (n % 2 === 0) {
        const uid = taggedUid(n, 0xb0);
        // A folder that appears during the start, with files in it from its first moment.
        const dir = n >= 20 && n % 10 === 0 ? newFolderDir : folderDir;
        mkdirSync(join(vault, 'notes', dir), { recursive: true });
        const body = `written during the start ${n}`;
        writeFileSync(join(vault, 'notes', dir, `outside-${n}.${uid}.md`), memoText(uid, `outside ${n}`, body));
        added.set(uid, body);
      } else {
        const rel = files[n]!;
        const { fm, content } = parseItemFile(readFileSync(join(vault, rel), 'utf8'));
        const body = `${content}\n\nedited during the start ${n}`;
        writeFileSync(join(vault, rel), itemFileText(fm, body));
        edited.set(rel, body);
      }
      await sleep(WRITE_EVERY_MS);
    }
  })();

  try {
    app = await launchApp({ home });
    // The reconcile has read every touched file once the index holds their new times.
    await until('the start-up reconcile to have run', () => touchedInIndex() + edited.size >= MEMOS, 90_000, () => app!.output());
    // The other tool goes on a while after the watcher has taken over.
    await sleep(1500);
  } finally {
    writing = false;
    await writer;
  }
  expect(added.size).toBeGreaterThan(20);

  const bodies = () => new Map(rows().map((row) => [row.uid, row.content]));
  await until(
    'every new and edited memo to be a row',
    () => {
      const now = bodies();
      const index = indexedItems();
      return (
        [...added].every(([uid, body]) => now.get(uid) === body) &&
        [...edited].every(([rel, body]) => [...index].some(([uid, path]) => path === rel && now.get(uid) === body))
      );
    },
    60_000,
  );

  // The database and the vault agree: one indexed file per memo, holding its text, and no memo file unindexed.
  const index = indexedItems();
  const all = rows();
  expect(all.length).toBe(MEMOS + added.size);
  for (const { uid, content } of all) expect(parseItemFile(readFileSync(join(vault, index.get(uid)!), 'utf8')).content).toBe(content);
  expect(new Set(memoFiles(vault))).toEqual(new Set(index.values()));
});
