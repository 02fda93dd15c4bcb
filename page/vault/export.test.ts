// Write-through export: what the data API's changes leave in a real vault
// folder and in `vault_index`, over a real SQLite with the program's schema.
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import type { CommandHandler } from '../../tests/support/fakeShell';
import { useFsVault } from '../../tests/support/fsVault';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { moveProjectItems, updateProjectItem, updateProjectItemPositions, createProjectItem, deleteProjectItem } from '../data/items';
import { addCrossLink, addProjectDep, removeProjectDep } from '../data/links';
import { createProject, deleteProject, updateProject } from '../data/projects';
import { deleteItemSearchCard, saveItemSearchCards } from '../data/searchCards';
import { vaultReadBytes, vaultReadEntries } from './commands';
import { enqueueSerial, exportAttachmentMeta, exportItem, queueItemExport } from './export';
import { parseItemFile } from './frontMatter';
import { parseTombstone } from './jsonRecords';
import { takePathsToReadAgain } from './readAgain';
import { applyVaultChanges } from './runImport';
import { isSelfWrite, markSelfWrite, SELF_WRITE_MAX_AGE_MS } from './selfWrites';
import { sha256Hex } from './vaultIndex';
import { onVaultWriteFailure, retryFailedWrites } from './writeThrough';

const { shell, sql } = useSqlFacility();
const vault = useFsVault(shell);

beforeAll(() => {
  process.env.TZ = 'Asia/Seoul';
});
afterEach(() => {
  vi.useRealTimers();
});

const db = () => sql.database();
const uidOf = (table: 'projects' | 'project_items', id: number) =>
  (db().prepare(`SELECT uid FROM ${table} WHERE id = ?`).get(id) as { uid: string }).uid;
/** The vault's files, apart from the fixed empty folders. */
const files = () => [...vault().snapshot().keys()].sort();
const index = () =>
  db().prepare('SELECT rel_path, uid, entity_type FROM vault_index ORDER BY rel_path').all() as {
    rel_path: string;
    uid: string;
    entity_type: string;
  }[];
const fm = (rel: string) => parseItemFile(vault().text(rel)!).fm;

describe('every data-API change reaches the vault', () => {
  test('folders and items get their files and index rows; the index holds what was written', async () => {
    const work = await folder('Work');
    const plan = await folder('Plan: Q3', { parent_id: work });
    const note = await item(plan, { title: 'Kick-off', content: 'agenda' });
    const [W, P, N] = [uidOf('projects', work), uidOf('projects', plan), uidOf('project_items', note)];

    const folderFile = `notes/Work.${W}/_folder.md`;
    const subFile = `notes/Work.${W}/Plan-Q3.${P}/_folder.md`;
    const itemFile = `notes/Work.${W}/Plan-Q3.${P}/Kick-off.${N}.md`;
    expect(files()).toEqual([itemFile, subFile, folderFile]);
    expect(index()).toEqual([
      { rel_path: itemFile, uid: N, entity_type: 'item' },
      { rel_path: subFile, uid: P, entity_type: 'project' },
      { rel_path: folderFile, uid: W, entity_type: 'project' },
    ]);
    expect(vault().text(itemFile)).toMatch(/^---\nid: [0-9a-f]{16}\nkind: memo\ntitle: Kick-off\n[^]*---\n\nagenda$/);

    const stored = db().prepare('SELECT mtime_ms, size, last_hash FROM vault_index WHERE rel_path = ?').get(itemFile);
    const onDisk = (await vault().scan()).find((meta) => meta.rel === itemFile)!;
    const { createHash } = await import('node:crypto');
    expect(stored).toEqual({
      mtime_ms: onDisk.mtime_ms,
      size: onDisk.size,
      last_hash: createHash('sha256').update(vault().text(itemFile)!).digest('hex'),
    });
  });

  test('a new title moves the item file; the old one and its index row are gone', async () => {
    const f = await folder('F');
    const id = await item(f, { title: 'Old' });
    const [F, I] = [uidOf('projects', f), uidOf('project_items', id)];
    await updateProjectItem(id, { title: 'New name' });
    expect(files()).toEqual([`notes/F.${F}/New-name.${I}.md`, `notes/F.${F}/_folder.md`]);
    expect(index().map((row) => row.rel_path)).toEqual([`notes/F.${F}/New-name.${I}.md`, `notes/F.${F}/_folder.md`]);
    expect(fm(`notes/F.${F}/New-name.${I}.md`).title).toBe('New name');
  });

  test('a renamed folder moves its directory once; items and subfolders follow without being rewritten', async () => {
    const top = await folder('Top');
    const sub = await folder('Sub', { parent_id: top });
    const id = await item(sub, { title: 'Card' });
    const [T, S, I] = [uidOf('projects', top), uidOf('projects', sub), uidOf('project_items', id)];
    const before = vault().text(`notes/Top.${T}/Sub.${S}/Card.${I}.md`);
    shell.calls.length = 0;

    await updateProject(top, { name: 'Renamed' });
    const writes = shell.calls.filter((call) => call.command.startsWith('vault_')).map((call) => call.command);
    expect(writes).toEqual(['vault_rename', 'vault_write']);
    const moved = [`notes/Renamed.${T}/Sub.${S}/Card.${I}.md`, `notes/Renamed.${T}/Sub.${S}/_folder.md`, `notes/Renamed.${T}/_folder.md`];
    expect(files()).toEqual(moved);
    expect(index().map((row) => row.rel_path)).toEqual(moved);
    expect(vault().text(moved[0])).toBe(before);
  });

  test('moving items rewrites them in the new folder; a dependency lists its predecessors, a cross link its sources', async () => {
    const a = await folder('A');
    const b = await folder('B');
    const first = await item(a, { title: 'first' });
    const second = await item(a, { title: 'second' });
    const other = await item(b, { title: 'other' });
    const [A, B] = [uidOf('projects', a), uidOf('projects', b)];
    const [U1, U2, U3] = [first, second, other].map((id) => uidOf('project_items', id));

    await addProjectDep(second, first);
    await addCrossLink(other, second);
    expect(fm(`notes/A.${A}/second.${U2}.md`)).toMatchObject({ deps: [U1], xlinks: [U3] });
    expect(fm(`notes/A.${A}/first.${U1}.md`)).toMatchObject({ deps: null, xlinks: null });

    await removeProjectDep(second, first);
    expect(fm(`notes/A.${A}/second.${U2}.md`)).toMatchObject({ deps: null, xlinks: [U3] });

    await moveProjectItems(b, [second]);
    expect(files().filter((rel) => rel.includes(U2))).toEqual([`notes/B.${B}/second.${U2}.md`]);
  });

  test('search cards get a cards file until the last one is deleted', async () => {
    const id = await item(await folder('F'));
    const I = uidOf('project_items', id);
    const { cards } = await saveItemSearchCards(id, [
      { keyword: 'k', title: 't', summary: 's', query: 'q', sources: [{ title: 'x', url: 'https://x' }] },
    ]);
    const cardsFile = `.corviknote/cards/${I}.json`;
    expect(JSON.parse(vault().text(cardsFile)!)).toMatchObject({ item: I, cards: [{ keyword: 'k', sources: [{ title: 'x' }] }] });
    expect(index().find((row) => row.rel_path === cardsFile)).toEqual({ rel_path: cardsFile, uid: I, entity_type: 'card' });

    await deleteItemSearchCard(id, cards[0].id);
    expect(vault().text(cardsFile)).toBeNull();
    expect(index().some((row) => row.rel_path === cardsFile)).toBe(false);
  });

  test('deleting an item leaves a tombstone, drops its cards file and rewrites the items it linked to', async () => {
    const a = await folder('A');
    const b = await folder('B');
    const doomed = await item(a, { title: 'doomed' });
    const target = await item(b, { title: 'target' });
    await addCrossLink(doomed, target);
    await saveItemSearchCards(doomed, [{ keyword: 'k', title: 't', summary: 's', query: 'q' }]);
    const [D, T, B] = [uidOf('project_items', doomed), uidOf('project_items', target), uidOf('projects', b)];
    expect(fm(`notes/B.${B}/target.${T}.md`).xlinks).toEqual([D]);

    await deleteProjectItem(doomed);
    expect(files().filter((rel) => rel.includes(D))).toEqual([`.corviknote/tombstones/${D}.json`]);
    expect(parseTombstone(vault().text(`.corviknote/tombstones/${D}.json`)!)).toMatchObject({ type: 'item' });
    expect(index().filter((row) => row.uid === D)).toEqual([
      { rel_path: `.corviknote/tombstones/${D}.json`, uid: D, entity_type: 'tombstone' },
    ]);
    expect(fm(`notes/B.${B}/target.${T}.md`).xlinks).toBeNull();
  });

  test('deleting a folder removes its directory and index rows, and leaves a tombstone per folder and item', async () => {
    const top = await folder('Top');
    const sub = await folder('Sub', { parent_id: top });
    const kept = await folder('Kept');
    const inSub = await item(sub);
    await item(kept);
    await saveItemSearchCards(inSub, [{ keyword: 'k', title: 't', summary: 's', query: 'q' }]);
    const [T, S, I, K] = [uidOf('projects', top), uidOf('projects', sub), uidOf('project_items', inSub), uidOf('projects', kept)];

    await deleteProject(top);
    const left = files();
    expect(left.filter((rel) => rel.startsWith('notes/'))).toEqual(
      expect.arrayContaining([`notes/Kept.${K}/_folder.md`]),
    );
    expect(left.some((rel) => rel.startsWith(`notes/Top.${T}`))).toBe(false);
    expect(left).not.toContain(`.corviknote/cards/${I}.json`);
    for (const [uid, type] of [[T, 'project'], [S, 'project'], [I, 'item']]) {
      expect(parseTombstone(vault().text(`.corviknote/tombstones/${uid}.json`)!)?.type).toBe(type);
    }
    expect(index().filter((row) => row.rel_path.startsWith(`notes/Top.${T}`) || row.entity_type === 'card')).toEqual([]);
  });

  test.each([
    ['an item', (ids: { top: number; saved: number }) => deleteProjectItem(ids.saved), false],
    ['a folder', (ids: { top: number; saved: number }) => deleteProject(ids.top), true],
  ])('%s deleted just after another program saved into an item file keeps that file, which is read again and brings the item back', async (_, remove, wholeFolder) => {
    const top = await folder('Top');
    const [saved, plain] = [await item(top, { title: 'saved', content: 'typed' }), await item(top, { title: 'plain' })];
    await saveItemSearchCards(saved, [{ keyword: 'k', title: 't', summary: 's', query: 'q' }]);
    const [T, S, P] = [uidOf('projects', top), uidOf('project_items', saved), uidOf('project_items', plain)];
    const savedFile = `notes/Top.${T}/saved.${S}.md`;
    const savedText = vault().text(savedFile)!.replace('\n\ntyped', '\n\nsaved by another editor');
    vault().edit(savedFile, savedText, { unseen: true });
    const again: string[] = [];
    takePathsToReadAgain((rels) => again.push(...rels));
    try {
      await remove({ top, saved });
    } finally {
      takePathsToReadAgain(undefined);
    }
    expect(vault().text(savedFile)).toBe(savedText);
    expect(vault().text(`.corviknote/cards/${S}.json`)).not.toBeNull();
    expect(vault().text(`.corviknote/tombstones/${S}.json`)).toBeNull();
    // What was held nowhere else is all that stays; the rest went as asked.
    expect(vault().text(`notes/Top.${T}/_folder.md`) === null).toBe(wholeFolder);
    expect(vault().text(`.corviknote/tombstones/${P}.json`) !== null).toBe(wholeFolder);
    expect(vault().text(`.corviknote/tombstones/${T}.json`)).toBeNull();
    expect(again.sort()).toEqual([`.corviknote/cards/${S}.json`, savedFile]);

    expect(await applyVaultChanges(again, [])).toBe(true);
    const back = db().prepare('SELECT id, content, project_id FROM project_items WHERE uid = ?').get(S) as { id: number; content: string; project_id: number };
    expect(back.content).toBe('saved by another editor');
    expect(db().prepare('SELECT keyword FROM project_item_search_cards WHERE item_id = ?').all(back.id)).toEqual([{ keyword: 'k' }]);
    expect(uidOf('projects', back.project_id)).toBe(T);
  });

  test('an item that comes back under a uid with a tombstone withdraws the tombstone', async () => {
    const f = await folder('F');
    const id = await item(f);
    const U = uidOf('project_items', id);
    await deleteProjectItem(id);
    expect(vault().text(`.corviknote/tombstones/${U}.json`)).not.toBeNull();

    const { lastInsertRowid } = db().prepare("INSERT INTO project_items (uid, project_id, title) VALUES (?, ?, 'back')").run(U, f);
    await exportItem(Number(lastInsertRowid));
    expect(vault().text(`.corviknote/tombstones/${U}.json`)).toBeNull();
    expect(index().filter((row) => row.uid === U).map((row) => row.entity_type)).toEqual(['item']);
  });

  test('an attachment gets a metadata file beside its image, unless it lies outside "attachments/"', async () => {
    const id = await item(await folder('F'));
    const insert = db().prepare('INSERT INTO attachments (id, item_id, original_name, mime, display_path) VALUES (?, ?, ?, ?, ?)');
    insert.run('aaaaaaaaaaaaaaaa', id, 'a.png', 'image/png', 'attachments/2026-07/aaaaaaaaaaaaaaaa.png');
    insert.run('bbbbbbbbbbbbbbbb', id, 'b.png', 'image/png', 'elsewhere/bbbbbbbbbbbbbbbb.png');
    await exportAttachmentMeta('aaaaaaaaaaaaaaaa');
    await exportAttachmentMeta('bbbbbbbbbbbbbbbb');
    await exportAttachmentMeta('cccccccccccccccc');
    expect(JSON.parse(vault().text('attachments/2026-07/aaaaaaaaaaaaaaaa.json')!)).toMatchObject({
      id: 'aaaaaaaaaaaaaaaa',
      item: uidOf('project_items', id),
      display_path: 'attachments/2026-07/aaaaaaaaaaaaaaaa.png',
    });
    expect(files().filter((rel) => rel.endsWith('.json'))).toEqual(['attachments/2026-07/aaaaaaaaaaaaaaaa.json']);
    expect(index().find((row) => row.entity_type === 'attachment')?.uid).toBe('aaaaaaaaaaaaaaaa');
  });

  test('a failed export is logged, the database change stands, the user is told once, and the write is retried', async () => {
    const f = await folder('F');
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const told: unknown[] = [];
    const stopListening = onVaultWriteFailure((failure) => told.push(failure));
    const original = shell.handle('vault_write', () => {
      throw 'disk full';
    })!;
    try {
      const created = await createProjectItem(f, { kind: 'memo', title: 'kept' });
      expect(created.title).toBe('kept');
      expect(error).toHaveBeenCalledWith('[vault] write-through failed:', 'disk full');
      expect(index().some((row) => row.entity_type === 'item')).toBe(false);
      // Every keystroke's save fails the same way: still one notice, one write waiting.
      await updateProjectItem(created.id, { content: 'typed on' });
      await updateProjectItem(created.id, { content: 'typed on and on' });
      expect(told).toEqual(['disk full']);
      expect(await retryFailedWrites()).toBe(1);

      shell.handle('vault_write', original);
      expect(await retryFailedWrites()).toBe(0);
      const rel = index().find((row) => row.entity_type === 'item')!.rel_path;
      expect(parseItemFile(vault().text(rel)!).content).toBe('typed on and on');
    } finally {
      shell.handle('vault_write', original);
      stopListening();
      await retryFailedWrites();
      error.mockRestore();
      warn.mockRestore();
    }
  });
});

describe('timing', () => {
  test('twenty position changes within 300 ms of each other make one export, 300 ms after the last', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const f = await folder('F');
    const id = await item(f);
    const writes = () => shell.calls.filter((call) => call.command === 'vault_write').length;
    const before = writes();
    for (let step = 0; step < 20; step++) {
      await updateProjectItemPositions(f, [{ item_id: id, pos_x: step, pos_y: 2 * step }]);
      await vi.advanceTimersByTimeAsync(250);
    }
    expect(writes()).toBe(before);
    await vi.advanceTimersByTimeAsync(49);
    expect(writes()).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(writes()).toBe(before + 1));
    const rel = files().find((path) => path.endsWith(`${uidOf('project_items', id)}.md`))!;
    await vi.waitFor(() => expect(fm(rel).layout).toMatchObject({ x: 19, y: 38 }));
  });

  test('a queued export whose item has gone does nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const id = await item(await folder('F'));
    queueItemExport(id);
    await deleteProjectItem(id);
    const error = vi.spyOn(console, 'error');
    await vi.advanceTimersByTimeAsync(300);
    expect(error).not.toHaveBeenCalled();
  });

  test("the page's writes are its own by what they hold, until the first report within a mark's life", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const f = await folder('F');
    const rel = `notes/F.${uidOf('projects', f)}/_folder.md`;
    const written = await sha256Hex(vault().text(rel)!);
    vi.advanceTimersByTime(SELF_WRITE_MAX_AGE_MS - 1000);
    expect(isSelfWrite(rel, written)).toBe(true);
    // Used up: the same text written again from outside counts as outside.
    expect(isSelfWrite(rel, written)).toBe(false);

    // A first report of other text (another editor wrote after the page), or of no file, uses the mark up as well.
    for (const reported of [await sha256Hex('another text'), null]) {
      await updateProject(f, { description: String(reported) });
      const again = await sha256Hex(vault().text(rel)!);
      expect(isSelfWrite(rel, reported)).toBe(false);
      expect(isSelfWrite(rel, again)).toBe(false);
    }
  });

  test('marks that no report uses (a bulk export while the page does not listen) go after their life, oldest first', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const marked = Array.from({ length: 3 }, (_, i) => ({ rel: `notes/m${i}.md`, hash: String(i) }));
    for (const { rel, hash } of marked.slice(0, 2)) markSelfWrite(rel, hash);
    vi.advanceTimersByTime(SELF_WRITE_MAX_AGE_MS / 2);
    markSelfWrite(marked[2]!.rel, marked[2]!.hash);
    vi.advanceTimersByTime(SELF_WRITE_MAX_AGE_MS / 2);
    // The first two are gone; the last one lives on until its own life ends.
    expect(marked.map(({ rel, hash }) => isSelfWrite(rel, hash))).toEqual([false, false, true]);
    markSelfWrite(marked[2]!.rel, marked[2]!.hash);
    vi.advanceTimersByTime(SELF_WRITE_MAX_AGE_MS);
    expect(isSelfWrite(marked[2]!.rel, marked[2]!.hash)).toBe(false);
  });

  test('two overlapping exports of one item leave one file (the second waits for the first)', async () => {
    const f = await folder('F');
    const id = await item(f, { title: 'start' });
    const [F, I] = [uidOf('projects', f), uidOf('project_items', id)];
    // Hold the first write of the title "First" until the second export has started.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let reached!: () => void;
    const writing = new Promise<void>((resolve) => (reached = resolve));
    const original: CommandHandler = shell.handle('vault_write', async (args, headers): Promise<unknown> => {
      if (String(args.rel).includes('First')) {
        reached();
        await held;
      }
      return original(args, headers);
    })!;
    try {
      db().prepare("UPDATE project_items SET title = 'First' WHERE id = ?").run(id);
      const first = exportItem(id);
      await writing;
      db().prepare("UPDATE project_items SET title = 'Second' WHERE id = ?").run(id);
      const second = exportItem(id);
      release();
      await Promise.all([first, second]);
    } finally {
      shell.handle('vault_write', original);
    }
    expect(files()).toEqual([`notes/F.${F}/Second.${I}.md`, `notes/F.${F}/_folder.md`]);
    expect(index().filter((row) => row.entity_type === 'item').map((row) => row.rel_path)).toEqual([`notes/F.${F}/Second.${I}.md`]);
  });
});

describe('smaller pieces', () => {
  test('a folder without a name gets an "untitled" directory', async () => {
    const created = await createProject({ name: '' });
    expect(files()).toEqual([`notes/untitled.${created.uid}/_folder.md`]);
  });

  test('reading bytes: a missing file is null, any other refusal rises with the native text', async () => {
    vault().edit('notes/x.md', 'x');
    expect([...(await vaultReadBytes('notes/x.md'))!]).toEqual([0x78]);
    expect(await vaultReadBytes('notes/none.md')).toBeNull();
    await expect(vaultReadBytes('../escape.md')).rejects.toBe('잘못된 vault 경로입니다: ../escape.md');
    shell.calls.length = 0;
    expect(await vaultReadEntries([])).toEqual([]);
    expect(shell.calls).toEqual([]);
  });

  test('serial tasks run one after another; each caller gets its own result or failure', async () => {
    const order: string[] = [];
    const step = (name: string, fail = false) => async () => {
      order.push(`${name} start`);
      await new Promise((resolve) => setTimeout(resolve, 5));
      order.push(`${name} end`);
      if (fail) throw new Error(name);
      return name;
    };
    const results = await Promise.allSettled([enqueueSerial(step('a')), enqueueSerial(step('b', true)), enqueueSerial(step('c'))]);
    expect(order).toEqual(['a start', 'a end', 'b start', 'b end', 'c start', 'c end']);
    expect(results.map((result) => (result.status === 'fulfilled' ? result.value : (result.reason as Error).message))).toEqual(['a', 'b', 'c']);
  });
});
