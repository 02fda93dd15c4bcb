// The program killed in the middle of its first export of thousands of
// memos, and then in the middle of updating them all: each next start must
// end with the database and the vault in agreement, every memo kept, one
// file each holding its row's text, and every index row true.
import BetterSqlite3 from 'better-sqlite3';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, expect, test } from 'vitest';
import { parseItemFile } from '../../page/vault/frontMatter';
import { fillMemoDatabase, memoText, taggedUid } from '../support/memoDatabase';
import { dataDirOf, launchApp, makeHome, programPidOf, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';
import { memoFiles, until } from './vaultFiles';

type VaultLayer = typeof import('./vaultLayerEntry');
declare global {
  interface Window {
    nilkVault: VaultLayer;
    __updating: Promise<unknown>;
  }
}

const MEMOS = 3000;

let app: RunningApp | undefined;
const home = makeHome();

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

test('a kill during a large first export ends, after a restart, with database and vault in agreement', async () => {
  const dataDir = dataDirOf(home);
  const vault = join(dataDir, 'vault');
  // A first start creates the database; the memos arrive while the program is down.
  app = await launchApp({ home });
  await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  await app.stop();
  fillMemoDatabase(join(dataDir, 'corvik-note.db'), MEMOS);

  app = await launchApp({ home });
  await until('the export to be under way', () => existsSync(join(vault, 'notes')) && memoFiles(vault).length >= 100, 60_000);
  process.kill(programPidOf(home), 'SIGKILL');
  await app.exited;
  const writtenBeforeKill = memoFiles(vault).length;
  await app.stop();

  app = await launchApp({ home });
  const db = new BetterSqlite3(join(dataDir, 'corvik-note.db'), { readonly: true });
  const indexedItems = () => (db.prepare("SELECT count(*) AS n FROM vault_index WHERE entity_type = 'item'").get() as { n: number }).n;
  try {
    await until('the vault to be complete again', () => indexedItems() === MEMOS && memoFiles(vault).length === MEMOS, 90_000);
    expect(writtenBeforeKill).toBeLessThan(MEMOS);

    // Every memo is still in the database as it was written.
    const items = db.prepare('SELECT uid, title, content FROM project_items ORDER BY id').all() as { uid: string; title: string; content: string }[];
    expect(items.length).toBe(MEMOS);
    expect(items[MEMOS - 1]).toEqual({ uid: taggedUid(MEMOS - 1, 0xa0), ...memoText(MEMOS - 1) });

    // One file per memo, indexed at its path, holding the row's text.
    const files = memoFiles(vault);
    const index = new Map(
      (db.prepare("SELECT rel_path, uid FROM vault_index WHERE entity_type = 'item'").all() as { rel_path: string; uid: string }[]).map((row) => [row.uid, row.rel_path]),
    );
    expect(new Set(files)).toEqual(new Set(index.values()));
    for (const item of items) {
      const rel = index.get(item.uid)!;
      expect(rel.endsWith(`.${item.uid}.md`)).toBe(true);
      expect(readFileSync(join(vault, rel), 'utf8').endsWith(`\n\n${item.content}`)).toBe(true);
    }
  } finally {
    db.close();
  }
});

test('a kill while every memo is being updated ends, after a restart, with every file equal to its row', async () => {
  const dataDir = dataDirOf(home);
  const vault = join(dataDir, 'vault');
  const db = new BetterSqlite3(join(dataDir, 'corvik-note.db'), { readonly: true });
  const rows = () => db.prepare('SELECT uid, content FROM project_items ORDER BY id').all() as { uid: string; content: string }[];
  const fileOf = new Map((db.prepare("SELECT uid, rel_path FROM vault_index WHERE entity_type = 'item'").all() as { uid: string; rel_path: string }[]).map((row) => [row.uid, row.rel_path]));
  const bodyOf = (uid: string) => {
    const rel = (db.prepare("SELECT rel_path FROM vault_index WHERE uid = ? AND entity_type = 'item'").get(uid) as { rel_path: string } | undefined)?.rel_path;
    return rel && existsSync(join(vault, rel)) ? parseItemFile(readFileSync(join(vault, rel), 'utf8')).content : null;
  };
  const edited = () => (db.prepare("SELECT count(*) AS n FROM project_items WHERE content LIKE '%(고침)'").get() as { n: number }).n;
  try {
    expect(fileOf.size).toBe(MEMOS);
    await loadPageModule(app!.page, 'tests/e2e/vaultLayerEntry.ts', 'nilkVault');
    const ids = (db.prepare('SELECT id FROM project_items ORDER BY id').all() as { id: number }[]).map((row) => row.id);
    // Every memo at once: the database takes the new texts well ahead of their files.
    await app!.page.evaluate((all) => {
      window.__updating = Promise.all(
        all.map(async (id) => {
          const item = await window.nilkVault.dataApi.getProjectItem(id);
          return window.nilkVault.dataApi.updateProjectItem(id, { content: `${item.content}(고침)` });
        }),
      );
    }, ids);
    await until('some updates to be committed', () => edited() >= 300, 60_000);
    process.kill(programPidOf(home), 'SIGKILL');
    await app!.exited;
    await app!.stop();
    // What the kill left: rows whose file still holds the text before the update.
    const behind = rows().filter((row) => row.content.endsWith('(고침)') && bodyOf(row.uid) !== row.content);
    expect(behind.length).toBeGreaterThan(0);

    app = await launchApp({ home });
    await until('every file to hold its row', () => rows().every((row) => bodyOf(row.uid) === row.content), 90_000);
    expect(rows().length).toBe(MEMOS);
    expect(memoFiles(vault).length).toBe(MEMOS);
    expect((db.prepare("SELECT count(*) AS n FROM vault_index WHERE entity_type = 'item'").get() as { n: number }).n).toBe(MEMOS);
  } finally {
    db.close();
  }
});
