// What other tools do to the vault, against the real program, running and
// closed: a file manager's copies, two files of one id arriving together, an
// editor's quick edit and undo, a byte order mark, a hostile attachment
// record, a write blocked by a directory (told, retried, caught up at the
// next start), a directory where a memo's file was, a save that lands right
// after the program read a copy (the program's read held by the test
// build's NILK_TEST_HOLD_READS until the save is made), a named pipe
// where a memo's or an image's file was, a socket, and a sparse memo file of
// gigabytes. Every case ends with the database and the vault
// in agreement: each memo one indexed file holding its text, and every text
// written somewhere still present.
import BetterSqlite3 from 'better-sqlite3';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { basename, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { itemFileText, parseItemFile } from '../../page/vault/frontMatter';
import { VAULT_WRITE_FAILED } from '../../page/shell/errorToast';
import { launchDesktopApp, makeHome, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';
import { memoFiles, until as untilHolds } from './vaultFiles';

type VaultLayer = typeof import('./vaultLayerEntry');
declare global {
  interface Window {
    nilkVault: VaultLayer;
  }
}

const home = makeHome();
// Where the test build holds a read's answer (NILK_TEST_HOLD_READS).
const holds = join(home, 'holds');
mkdirSync(holds);
let app: RunningApp;
let folderId: number;
let folderDir: string;

async function start(): Promise<void> {
  app = await launchDesktopApp({ home, env: { NILK_TEST_HOLD_READS: holds } });
  await loadPageModule(app.page, 'tests/e2e/vaultLayerEntry.ts', 'nilkVault');
}

beforeAll(async () => {
  await start();
  const folder = await app.page.evaluate(async () => window.nilkVault.dataApi.createProject({ name: 'Work' }));
  folderId = folder.id;
  folderDir = `notes/Work.${folder.uid}`;
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

afterEach(() => expectAgreement());

const vaultPath = (rel: string) => join(app.dataDir, 'vault', rel);
const readVault = (rel: string) => readFileSync(vaultPath(rel), 'utf8');

function query<T>(sql: string, ...values: unknown[]): T[] {
  const db = new BetterSqlite3(join(app.dataDir, 'corvik-note.db'), { readonly: true });
  try {
    return db.prepare(sql).all(...values) as T[];
  } finally {
    db.close();
  }
}

const contents = () => query<{ content: string }>('SELECT content FROM project_items ORDER BY id').map((row) => row.content);
const indexedFile = (uid: string) =>
  query<{ rel_path: string }>("SELECT rel_path FROM vault_index WHERE uid = ? AND entity_type = 'item'", uid).map((row) => row.rel_path);

const until = (what: string, check: () => boolean, timeoutMs?: number) => untilHolds(what, check, timeoutMs, () => app.output());

/** Each memo has one indexed file, holding its id and its text; no memo file lies unindexed. */
function expectAgreement(): void {
  const rows = query<{ uid: string; content: string }>('SELECT uid, content FROM project_items');
  const indexed = new Set<string>();
  for (const { uid, content } of rows) {
    const files = indexedFile(uid);
    expect(files, uid).toHaveLength(1);
    const file = parseItemFile(readVault(files[0]!));
    expect(file.fm.id).toBe(uid);
    expect(file.content).toBe(content);
    indexed.add(files[0]!);
  }
  expect(new Set(memoFiles(vaultPath('')))).toEqual(indexed);
}

/** A memo made through the data API, once its file is written; answers its uid and path. */
async function memo(title: string, content: string): Promise<{ id: number; uid: string; rel: string }> {
  const made = await app.page.evaluate((folder, t, c) => window.nilkVault.dataApi.createProjectItem(folder, { kind: 'memo', title: t, content: c }), folderId, title, content);
  const [rel] = indexedFile(made.uid);
  return { id: made.id, uid: made.uid, rel: rel! };
}

const itemFile = (uid: string, title: string, body: string, updated = '2026-03-01T09:00:00.000+09:00') =>
  itemFileText({ id: uid, kind: 'memo', title, completed: false, hidden: false, favorite: false, created: updated, updated }, body);

describe('while the program runs', () => {
  test('a file saved with a byte order mark is read like any other', async () => {
    const { rel } = await memo('Bom', 'before');
    writeFileSync(vaultPath(rel), `\uFEFF${readVault(rel).replace('\n\nbefore', '\n\nsaved by a Windows editor')}`);
    await until('the edit to arrive', () => contents().includes('saved by a Windows editor'));
  });

  test.each([
    ['as it is', 'plain', (body: string) => body],
    ['edited before the program saw it', 'edited', (body: string) => `${body}, edited in the copy`],
  ])('a memo copied in a file manager, %s, becomes a second memo and the original stays', async (_, tag, edit) => {
    const body = `planned ${tag}`;
    const { uid, rel } = await memo(`Plan ${tag}`, body);
    const original = readVault(rel);
    const copy = rel.replace(`.${uid}.md`, ` (copy).${uid}.md`);
    writeFileSync(vaultPath(copy), original.replace(`\n\n${body}`, `\n\n${edit(body)}`));
    const both = [body, edit(body)].sort();
    await until('the copy to be a memo of its own', () => {
      const found = contents().filter((text) => text.startsWith(body));
      return !existsSync(vaultPath(copy)) && JSON.stringify(found.sort()) === JSON.stringify(both);
    });
    expect(readVault(rel)).toBe(original);
    expect(app.output()).toContain(`[vault] 같은 id의 다른 파일이라 새 항목으로 분리: ${copy}`);
  });

  test('two new files with one id, arriving together as a file-syncing tool brings them, are two memos', async () => {
    const uid = 'e2e0000000000001';
    writeFileSync(vaultPath(`${folderDir}/synced.${uid}.md`), itemFile(uid, 'synced', 'from one device'));
    writeFileSync(vaultPath(`${folderDir}/synced (2).${uid}.md`), itemFile(uid, 'synced', 'from another device'));
    await until('both texts to be memos', () => contents().includes('from one device') && contents().includes('from another device'));
  });

  test("another editor's undo, soon after its edit that followed the program's save, is imported", async () => {
    const { id, rel } = await memo('Undo', 'typed');
    await app.page.evaluate((item) => window.nilkVault.dataApi.updateProjectItem(item, { content: 'saved by the program' }), id);
    const saved = readVault(rel);
    // The other editor saves 0.4 s after the program: part of the scene, not a wait for a condition.
    await new Promise((resolve) => setTimeout(resolve, 400));
    writeFileSync(vaultPath(rel), saved.replace('saved by the program', 'edited in another editor'));
    await until('the edit to arrive', () => contents().includes('edited in another editor'));
    writeFileSync(vaultPath(rel), saved);
    await until('the undo to arrive', () => contents().includes('saved by the program') && !contents().includes('edited in another editor'));
  });

  test('an attachment record naming a path outside the vault is refused with its reason and stores nothing', async () => {
    const id = 'e2e00000000000a1';
    const sidecar = `attachments/2026-07/${id}.json`;
    mkdirSync(vaultPath('attachments/2026-07'), { recursive: true });
    writeFileSync(vaultPath(sidecar), JSON.stringify({ id, original_name: 'x.png', display_path: '../../../../etc/passwd' }));
    await until('the refusal', () => app.output().includes(`[vault] 파일 반영 실패(건너뜀): ${sidecar}`));
    expect(app.output()).toContain('잘못된 첨부 경로입니다: display_path "../../../../etc/passwd"');
    expect(query('SELECT id FROM attachments')).toEqual([]);
  });

  test('a write blocked by a directory is retried until it goes through', async () => {
    const { id, rel } = await memo('Blocked', 'first');
    mkdirSync(vaultPath(`${rel}.part`));
    await app.page.evaluate((item) => window.nilkVault.dataApi.updateProjectItem(item, { content: 'second' }), id);
    expect(app.output()).toContain('[vault] write-through failed: 파일 생성 실패: Is a directory');
    expect(parseItemFile(readVault(rel)).content).toBe('first');
    rmSync(vaultPath(`${rel}.part`), { recursive: true });
    await until('the retry to write the file', () => parseItemFile(readVault(rel)).content === 'second');
  });
});

describe('a save right after the program read a copy', () => {
  test.each([
    { saved: 'the copy', inCopy: true, inOriginal: false },
    { saved: 'the original', inCopy: false, inOriginal: true },
    { saved: 'both', inCopy: true, inOriginal: true },
  ])('$saved saved into: every text stays, none twice', async ({ saved, inCopy, inOriginal }) => {
    const body = `raced (${saved})`;
    const { uid, rel } = await memo(`Race ${saved}`, body);
    const copy = rel.replace(`.${uid}.md`, ` (copy).${uid}.md`);
    const hold = join(holds, `${basename(copy)}.hold`);
    writeFileSync(hold, '');
    writeFileSync(vaultPath(copy), readVault(rel));
    await until('the program to read the copy', () => existsSync(join(holds, `${basename(copy)}.read`)));
    // Another editor saves now; the program goes on from what it read.
    const saveInto = (path: string, text: string) => writeFileSync(vaultPath(path), readVault(path).replace(`\n\n${body}`, `\n\n${text}`));
    if (inCopy) saveInto(copy, `${body}, saved in the copy`);
    if (inOriginal) saveInto(rel, `${body}, saved in the original`);
    rmSync(hold);
    const expected = [inCopy ? `${body}, saved in the copy` : body, inOriginal ? `${body}, saved in the original` : body].sort();
    const memos = () => contents().filter((text) => text.startsWith(body)).sort();
    await until('each text to be one memo', () => !existsSync(vaultPath(copy)) && JSON.stringify(memos()) === JSON.stringify(expected));
    const texts = memoFiles(vaultPath('')).map((path) => parseItemFile(readVault(path)).content);
    expect(texts.filter((text) => text.startsWith(body)).sort()).toEqual(expected);
  });
});

describe('a named pipe or a socket in the vault', () => {
  test.each([
    ['a pipe at a new memo path', 'pipe', false],
    ['a pipe in place of a memo file', 'pipe', true],
    ['a socket at a new memo path', 'socket', false],
  ] as const)('%s is passed over with a line, and outside edits and new memos still arrive', async (tag, kind, inPlace) => {
    const { uid, rel } = await memo(`Piped ${tag}`, `kept (${tag})`);
    const other = await memo(`Beside ${tag}`, `before the pipe (${tag})`);
    const pipe = inPlace ? rel : `${folderDir}/${kind}.e2e00000000000f${kind === 'pipe' ? 2 : 3}.md`;
    // Made beside the vault and moved in: the memo's file is replaced in one step, as a save would.
    const made = join(home, `${kind}-${inPlace}`);
    const server = kind === 'socket' ? createServer() : undefined;
    if (server) await new Promise<void>((resolve) => server.listen(made, resolve));
    else execFileSync('mkfifo', [made]);
    renameSync(made, vaultPath(pipe));
    await until('the pipe to be passed over', () => app.output().includes(`[vault] 파일 반영 실패(건너뜀): ${pipe}`));
    expect(app.output()).toContain(`파일 읽기 실패(${pipe}): 일반 파일이 아닙니다`);

    writeFileSync(vaultPath(other.rel), readVault(other.rel).replace(`\n\nbefore the pipe (${tag})`, `\n\nedited after the pipe (${tag})`));
    const newUid = `e2e00000000000e${inPlace ? 1 : kind === 'pipe' ? 2 : 3}`;
    writeFileSync(vaultPath(`${folderDir}/after.${newUid}.md`), itemFile(newUid, 'after', `new after the pipe (${tag})`));
    await until('the edit and the new memo to arrive', () =>
      contents().includes(`edited after the pipe (${tag})`) && contents().includes(`new after the pipe (${tag})`),
    );
    // Once the pipe goes, the memo it stood in for is written again from its row.
    rmSync(vaultPath(pipe));
    await new Promise((resolve) => server?.close(resolve) ?? resolve(undefined));
    if (inPlace) await until("the memo's file to be back", () => existsSync(vaultPath(rel)) && parseItemFile(readVault(rel)).content === `kept (${tag})`);
    expect(query('SELECT content FROM project_items WHERE uid = ?', uid)).toEqual([{ content: `kept (${tag})` }]);
  });
});

test('a memo file far above the read cap is refused by name, and the page goes on', async () => {
  const rel = `${folderDir}/huge.e2e00000000000f4.md`;
  // Sparse: four gigabytes that take no room, written beside the vault and moved in.
  const made = join(home, 'huge.md');
  writeFileSync(made, '');
  truncateSync(made, 4 * 1024 ** 3);
  renameSync(made, vaultPath(rel));
  const answer = await app.page.evaluate((path) => window.__NILK__!.invoke('vault_read', { rel: path }).catch((error: unknown) => `failed: ${String(error)}`), rel);
  expect(answer).toBe(`failed: 파일이 너무 큽니다(${rel}): ${4 * 1024 ** 3}바이트, 한도 ${50 * 1024 * 1024}바이트`);
  // The importer passes it over too, and the window answers.
  await until('the large file to be passed over', () => app.output().includes(`[vault] 파일 반영 실패(건너뜀): ${rel}`));
  expect(await app.page.evaluate(() => window.__NILK__!.invoke('vault_root'))).toBe(vaultPath('').replace(/\/$/, ''));
  rmSync(vaultPath(rel));
});

test("a pipe at an image's path is not served, and the window goes on answering", async () => {
  mkdirSync(vaultPath('attachments/2026-08'), { recursive: true });
  const image = vaultPath('attachments/2026-08/e2e00000000000b1.png');
  execFileSync('mkfifo', [image]);
  const shown = await app.page.evaluate(
    (url) =>
      new Promise<boolean>((resolve) => {
        const img = new Image();
        img.onload = () => resolve(true);
        img.onerror = () => resolve(false);
        img.src = url;
      }),
    `asset://localhost/${encodeURIComponent(image)}`,
  );
  expect(shown).toBe(false);
  expect(await app.page.evaluate(() => window.__NILK__!.invoke('vault_root'))).toBe(vaultPath('').replace(/\/$/, ''));
  rmSync(image);
});

describe('across restarts', () => {
  test('a write that failed is written at the next start', async () => {
    const { id, rel } = await memo('Failed', 'old text');
    mkdirSync(vaultPath(`${rel}.part`));
    await app.page.evaluate((item) => window.nilkVault.dataApi.updateProjectItem(item, { content: 'new text' }), id);
    await app.stop();
    rmSync(vaultPath(`${rel}.part`), { recursive: true });
    expect(parseItemFile(readVault(rel)).content).toBe('old text');
    await start();
    await until('the start to write the row', () => parseItemFile(readVault(rel)).content === 'new text');
  });

  test('a memo copied and edited while the program was closed becomes a second memo', async () => {
    const { uid, rel } = await memo('Closed', 'as left');
    await app.stop();
    const copy = rel.replace(`.${uid}.md`, ` (copy).${uid}.md`);
    copyFileSync(vaultPath(rel), vaultPath(copy));
    writeFileSync(vaultPath(copy), readVault(copy).replace('\n\nas left', '\n\nedited while closed'));
    await start();
    await until('both texts to be memos', () => contents().includes('as left') && contents().includes('edited while closed'));
  });

  test("a directory at a memo's path: the start goes on, the watcher imports, and the memo is written once the path is free", async () => {
    const { uid, rel } = await memo('Dir', 'kept in the database');
    const other = await memo('Other', 'other');
    await app.stop();
    rmSync(vaultPath(rel));
    mkdirSync(vaultPath(rel));
    await start();
    // The user is told, once: seen from the start of the page, loaded again.
    await app.page.evaluateOnNewDocument(() => {
      const seen: string[] = ((window as unknown as { __toasts: string[] }).__toasts = []);
      new MutationObserver(() => {
        const text = document.querySelector('.task-error-toast')?.textContent;
        if (text && !seen.includes(text)) seen.push(text);
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    await app.page.reload();
    await app.page.waitForFunction(
      (notice) => (window as unknown as { __toasts: string[] }).__toasts.some((text) => text.startsWith(notice)),
      { timeout: 30_000 },
      VAULT_WRITE_FAILED,
    );
    await loadPageModule(app.page, 'tests/e2e/vaultLayerEntry.ts', 'nilkVault');
    // The watcher started after the failing row: an outside edit arrives.
    writeFileSync(vaultPath(other.rel), readVault(other.rel).replace('\n\nother', '\n\nother, edited outside'));
    await until('the outside edit to arrive', () => contents().includes('other, edited outside'));
    expect(app.output()).not.toContain('[vault] 동기화 초기화 실패');
    expect(app.output()).toContain(`[vault] 파일 쓰기 실패(건너뜀)`);
    expect(query('SELECT content FROM project_items WHERE uid = ?', uid)).toEqual([{ content: 'kept in the database' }]);
    rmSync(vaultPath(rel), { recursive: true });
    await until('the retry to write the memo', () => indexedFile(uid).length === 1 && existsSync(vaultPath(indexedFile(uid)[0]!)), 90_000);
  });
});
