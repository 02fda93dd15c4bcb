// The importer against a real vault folder and a real SQLite: newest wins,
// tombstones, lost files, parked links, folders from directories, the checks
// on imported links, skipped files, and reconciles that change nothing.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import { useFsVault } from '../../tests/support/fsVault';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { deleteProjectItem, getProjectItem, updateProjectItem } from '../data/items';
import { updateProject } from '../data/projects';
import { addProjectDep } from '../data/links';
import { listen } from '../platform/event';
import { MAX_IMPORT_FILE_BYTES } from './commands';
import { PART_BYTES, PATHS_PER_CALL } from './readFiles';
import { takePathsToReadAgain } from './readAgain';
import { applyVaultChanges } from './runImport';
import { itemFileText, parseItemFile, type ItemFrontMatter } from './frontMatter';
import { initialVaultExport, reconcileVault, repairDuplicateItemFiles, resetDerivedTables } from './reconcile';
import { EXPORT_PAGE } from './export';
import { vaultFileClass } from './names';
import { sha256Hex } from './vaultIndex';
import { onVaultWriteFailure, retryFailedWrites } from './writeThrough';
import { parseTombstone } from './jsonRecords';
import { toIsoWithOffset } from './times';

const { shell, sql } = useSqlFacility();
const vault = useFsVault(shell);

beforeAll(() => {
  process.env.TZ = 'Asia/Seoul';
});

let dataChanged: unknown[];
let stopListening: () => void;
const logs: { level: string; text: string }[] = [];
beforeEach(async () => {
  dataChanged = [];
  stopListening = await listen('data-changed', (event) => dataChanged.push(event.payload));
  logs.length = 0;
  for (const level of ['info', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => {
      logs.push({ level, text: parts.map(String).join(' ') });
    });
  }
});
afterEach(() => {
  stopListening();
  vi.restoreAllMocks();
});

const db = () => sql.database();
const row = (id: number) => db().prepare('SELECT * FROM project_items WHERE id = ?').get(id) as Record<string, unknown> | undefined;
const uidOf = (table: 'projects' | 'project_items', id: number) =>
  (db().prepare(`SELECT uid FROM ${table} WHERE id = ?`).get(id) as { uid: string }).uid;
const itemPath = (uid: string) =>
  (db().prepare("SELECT rel_path FROM vault_index WHERE uid = ? AND entity_type = 'item'").get(uid) as { rel_path: string }).rel_path;
const body = (rel: string) => parseItemFile(vault().text(rel)!).content;
const logged = (text: string) => logs.some((line) => line.text.includes(text));
const pendingLinks = () =>
  JSON.parse((db().prepare("SELECT value FROM app_settings WHERE key = 'vault_pending_links'").get() as { value: string } | undefined)?.value ?? '[]');
/** Every table the importer touches, to compare before and after. */
const tables = () =>
  Object.fromEntries(
    ['projects', 'project_items', 'project_item_deps', 'cross_project_links', 'project_item_search_cards', 'attachments', 'vault_index', 'app_settings'].map(
      (table) => [table, db().prepare(`SELECT * FROM ${table} ORDER BY rowid`).all()],
    ),
  );

const later = (ms: number) => toIsoWithOffset(Date.now() + ms);
/** Runs one statement on the page's database and answers the new row's id. */
const insert = (query: string, ...values: unknown[]) => Number(db().prepare(query).run(...values).lastInsertRowid);

/** Rewrites an item's file as another program would: its front matter changed by `change`, and a body. */
function editItem(uid: string, change: Partial<ItemFrontMatter>, body?: string): string {
  const rel = itemPath(uid);
  const { fm, content } = parseItemFile(vault().text(rel)!);
  vault().edit(rel, itemFileText({ ...fm, ...change }, body ?? content));
  return rel;
}

const newItemText = (uid: string, fields: Partial<ItemFrontMatter> = {}, body = '') =>
  itemFileText({ id: uid, kind: 'memo', title: 't', completed: false, hidden: false, favorite: false, updated: later(0), ...fields }, body);

const A = 'aaaaaaaaaaaaaaaa';
const B = 'bbbbbbbbbbbbbbbb';
const C = 'cccccccccccccccc';

describe('newest wins', () => {
  test('an outside edit with a newer `updated` reaches the row, and the views hear of it', async () => {
    const id = await item(await folder('F'), { title: 'before', content: 'old' });
    editItem(uidOf('project_items', id), { title: 'after', updated: later(60_000) }, 'new body');
    await reconcileVault();
    expect(await getProjectItem(id)).toMatchObject({ title: 'after', content: 'new body' });
    expect(dataChanged).toEqual(['vault']);
    expect(logged('[vault] reconcile: 변경 1, 누락 0, 재export 0')).toBe(true);
  });

  test('an equal `updated` is applied; an older one is overruled and the file written again from the row', async () => {
    const id = await item(await folder('F'), { title: 'row' });
    const uid = uidOf('project_items', id);
    const rowIso = parseItemFile(vault().text(itemPath(uid))!).fm.updated!;
    editItem(uid, { title: 'equal' });
    expect(await applyVaultChanges([itemPath(uid)], [])).toBe(true);
    expect(row(id)!.title).toBe('equal');

    const current = vault().text(itemPath(uid));
    const older = toIsoWithOffset(Date.parse(rowIso) - 1000);
    editItem(uid, { title: 'stale', updated: older });
    expect(await applyVaultChanges([itemPath(uid)], [])).toBe(false);
    expect(row(id)!.title).toBe('equal');
    expect(vault().text(itemPath(uid))).toBe(current);
  });

  // The comparison runs in the UPDATE itself, so both of its forms count: one file alone, and many files joined.
  test.each([
    ['a layout edit keeps it', { layout: { x: 500, y: 40 } }, undefined, false],
    ['a title edit moves it', { title: 'retitled' }, undefined, true],
    ['a body edit moves it', {}, 'new body', true],
    ['completing moves it', { completed: true }, undefined, true],
    ['a kind change moves it', { kind: 'todo' as const }, undefined, true],
    ['the same title and body keep it', { title: 'same', hidden: true }, 'body', false],
  ])('`content_updated_at`: %s', async (_name, change: Partial<ItemFrontMatter>, body: string | undefined, moves) => {
    const f = await folder('F');
    const ids = [await item(f, { title: 'same', content: 'body' }), await item(f, { title: 'same', content: 'body' }), await item(f, { title: 'same', content: 'body' })];
    const kept = ids.map((id) => row(id)!.content_updated_at);
    const updated = '2030-01-01T00:00:00.000+09:00';
    const [alone, ...joined] = ids.map((id) => editItem(uidOf('project_items', id), { ...change, updated }, body));
    await applyVaultChanges([alone!], []);
    await applyVaultChanges(joined, []);
    ids.forEach((id, at) => {
      expect(row(id)).toMatchObject({ updated_at: '2030-01-01T00:00:00.000000', content_updated_at: moves ? '2030-01-01T00:00:00.000000' : kept[at] });
    });
  });

  test('a file without `updated` never wins over a row; a new one takes `created` as both times', async () => {
    const f = await folder('F');
    const id = await item(f, { title: 'row' });
    editItem(uidOf('project_items', id), { title: 'timeless', updated: null });
    await applyVaultChanges([itemPath(uidOf('project_items', id))], []);
    expect(row(id)!.title).toBe('row');

    const dir = `notes/F.${uidOf('projects', f)}`;
    vault().edit(`${dir}/created-only.md`, newItemText(A, { updated: null, created: '2026-07-01T09:00:00.000+09:00' }));
    vault().edit(`${dir}/no-times.md`, newItemText(B, { updated: null }));
    await applyVaultChanges([`${dir}/created-only.md`, `${dir}/no-times.md`], []);
    expect(db().prepare('SELECT created_at, updated_at, content_updated_at FROM project_items WHERE uid = ?').get(A)).toEqual({
      created_at: '2026-07-01T09:00:00.000000',
      updated_at: '2026-07-01T09:00:00.000000',
      content_updated_at: '2026-07-01T09:00:00.000000',
    });
    expect(db().prepare('SELECT id FROM project_items WHERE uid = ?').get(B)).toBeUndefined();
    expect(logged(`[vault] 파일 반영 실패(건너뜀): ${dir}/no-times.md`)).toBe(true);
  });

  test('a file touched with the text last applied only refreshes its time and size', async () => {
    const id = await item(await folder('F'));
    const rel = itemPath(uidOf('project_items', id));
    const before = tables();
    vault().edit(rel, vault().text(rel)!);
    await reconcileVault();
    const after = tables();
    const mtime = (snapshot: typeof before) => (snapshot.vault_index as { rel_path: string; mtime_ms: number }[]).find((r) => r.rel_path === rel)!.mtime_ms;
    expect(mtime(after)).toBeGreaterThan(mtime(before));
    expect({ ...after, vault_index: [] }).toEqual({ ...before, vault_index: [] });
    expect(dataChanged).toEqual([]);
  });
});

describe('deletions', () => {
  test('a tombstone as new as the row deletes the item and its files; an older one is withdrawn', async () => {
    const f = await folder('F');
    const doomed = await item(f, { title: 'doomed' });
    const kept = await item(f, { title: 'kept' });
    const [D, K] = [uidOf('project_items', doomed), uidOf('project_items', kept)];
    const rowIso = (uid: string) => parseItemFile(vault().text(itemPath(uid))!).fm.updated!;
    const doomedPath = itemPath(D);
    vault().edit(`.corviknote/tombstones/${D}.json`, JSON.stringify({ type: 'item', deleted_at: rowIso(D) }));
    vault().edit(`.corviknote/tombstones/${K}.json`, JSON.stringify({ type: 'item', deleted_at: toIsoWithOffset(Date.parse(rowIso(K)) - 1) }));
    const keptText = vault().text(itemPath(K));

    await reconcileVault();
    expect(row(doomed)).toBeUndefined();
    expect(vault().text(doomedPath)).toBeNull();
    expect(vault().text(`.corviknote/tombstones/${D}.json`)).not.toBeNull();
    expect(row(kept)).toBeDefined();
    expect(vault().text(`.corviknote/tombstones/${K}.json`)).toBeNull();
    expect(vault().text(itemPath(K))).toBe(keptText);
    expect(dataChanged).toEqual(['vault']);
  });

  test('an old file of an item deleted since (a restored sync server lists it again) is not imported and goes; a newer one is', async () => {
    const f = await folder('F');
    const gone = await item(f, { title: 'gone', content: 'before the deletion' });
    const G = uidOf('project_items', gone);
    const rel = itemPath(G);
    const old = vault().text(rel)!;
    await deleteProjectItem(gone);
    expect(vault().text(`.corviknote/tombstones/${G}.json`)).not.toBeNull();
    expect(vault().text(rel)).toBeNull();

    vault().edit(rel, old); // written by sync, unmarked
    expect(await applyVaultChanges([rel], [])).toBe(false);
    expect(db().prepare('SELECT 1 FROM project_items WHERE uid = ?').get(G)).toBeUndefined();
    expect(vault().text(rel)).toBeNull();
    expect(logged(`[vault] 삭제된 아이템의 옛 파일 무시: ${rel}`)).toBe(true);

    // One edited elsewhere after the deletion outlives it.
    vault().edit(rel, newItemText(G, { title: 'gone', updated: later(60_000) }, 'edited after the deletion'));
    expect(await applyVaultChanges([rel], [])).toBe(true);
    expect(db().prepare('SELECT content FROM project_items WHERE uid = ?').get(G)).toEqual({ content: 'edited after the deletion' });
  });

  test('a markdown file deleted by hand comes back; with a tombstone beside it the item goes', async () => {
    const f = await folder('F');
    const lost = await item(f, { title: 'lost' });
    const rel = itemPath(uidOf('project_items', lost));
    const text = vault().text(rel);
    vault().delete(rel);
    await reconcileVault();
    expect(vault().text(rel)).toBe(text);
    expect(row(lost)).toBeDefined();

    const gone = await item(f, { title: 'gone' });
    const G = uidOf('project_items', gone);
    const goneRel = itemPath(G);
    vault().edit(`.corviknote/tombstones/${G}.json`, JSON.stringify({ type: 'item', deleted_at: later(1000) }), { unseen: true });
    vault().delete(goneRel);
    expect(await applyVaultChanges([], [goneRel])).toBe(true);
    expect(row(gone)).toBeUndefined();
  });

  test('a deleted folder file with a tombstone deletes the folder, its directory and everything below', async () => {
    const top = await folder('Top');
    await item(await folder('Sub', { parent_id: top }));
    const T = uidOf('projects', top);
    const dir = `notes/Top.${T}`;
    vault().edit(`.corviknote/tombstones/${T}.json`, JSON.stringify({ type: 'project', deleted_at: later(1000) }));
    await reconcileVault();
    expect(db().prepare('SELECT COUNT(*) AS n FROM projects').get()).toEqual({ n: 0 });
    expect(db().prepare('SELECT COUNT(*) AS n FROM project_items').get()).toEqual({ n: 0 });
    expect([...vault().snapshot().keys()].some((rel) => rel.startsWith(dir))).toBe(false);
    expect(db().prepare("SELECT COUNT(*) AS n FROM vault_index WHERE rel_path LIKE 'notes/%'").get()).toEqual({ n: 0 });
  });
});

describe('links', () => {
  test('a dependency on an item not yet in the database is parked and made when that item arrives', async () => {
    const f = await folder('F');
    const dir = `notes/F.${uidOf('projects', f)}`;
    vault().edit(`${dir}/b.md`, newItemText(B, { deps: [A] }));
    await applyVaultChanges([`${dir}/b.md`], []);
    expect(pendingLinks()).toEqual([{ toUid: B, fromUid: A, kind: 'dep' }]);

    vault().edit(`${dir}/a.md`, newItemText(A));
    expect(await applyVaultChanges([`${dir}/a.md`], [])).toBe(true);
    expect(db().prepare('SELECT a.uid AS from_uid, b.uid AS to_uid FROM project_item_deps d JOIN project_items a ON a.id = d.from_item_id JOIN project_items b ON b.id = d.to_item_id').all()).toEqual([
      { from_uid: A, to_uid: B },
    ]);
    expect(pendingLinks()).toEqual([]);
    expect(logged('[vault] 늦게 도착한 연결 복원: 1건')).toBe(true);
  });

  test('within one batch a link to an item later in the batch is made at its end; a parked link dies with its target', async () => {
    const one = await folder('One');
    const two = await folder('Two');
    const [d1, d2] = [`notes/One.${uidOf('projects', one)}`, `notes/Two.${uidOf('projects', two)}`];
    vault().edit(`${d1}/b.md`, newItemText(B, { deps: [A], xlinks: [C] }));
    vault().edit(`${d1}/a.md`, newItemText(A));
    await applyVaultChanges([`${d1}/b.md`, `${d1}/a.md`], []);
    expect(db().prepare('SELECT COUNT(*) AS n FROM project_item_deps').get()).toEqual({ n: 1 });
    expect(pendingLinks()).toEqual([{ toUid: B, fromUid: C, kind: 'xlink' }]);

    await deleteProjectItem((db().prepare('SELECT id FROM project_items WHERE uid = ?').get(B) as { id: number }).id);
    vault().edit(`${d2}/c.md`, newItemText(C));
    await applyVaultChanges([`${d2}/c.md`], []);
    expect(pendingLinks()).toEqual([]);
    expect(db().prepare('SELECT COUNT(*) AS n FROM cross_project_links').get()).toEqual({ n: 0 });
  });

  test("imported links get the data API's checks: no self link, dependencies inside one folder and without cycles", async () => {
    const f = await folder('F');
    const g = await folder('G');
    const x = await item(f, { title: 'x' });
    const y = await item(f, { title: 'y' });
    const z = await item(g, { title: 'z' });
    const [X, Y, Z] = [x, y, z].map((id) => uidOf('project_items', id));
    await addProjectDep(y, x); // x → y

    // x would depend on itself, on y (closing the cycle x → y → x) and on z (another folder); only the cross link from z stays.
    editItem(X, { deps: [X, Y, Z], xlinks: [X, Z], updated: later(60_000) });
    await applyVaultChanges([itemPath(X)], []);
    const deps = db().prepare('SELECT from_item_id, to_item_id FROM project_item_deps').all();
    const xlinks = db().prepare('SELECT from_item_id, to_item_id FROM cross_project_links').all();
    expect(deps).toEqual([{ from_item_id: x, to_item_id: y }]);
    expect(xlinks).toEqual([{ from_item_id: z, to_item_id: x }]);
    expect(pendingLinks()).toEqual([]);
    for (const reason of ['An item cannot depend on itself', 'Dependency would create a cycle', 'Items must belong to the same project', '자기 자신과는 연결할 수 없습니다']) {
      expect(logged(reason)).toBe(true);
    }
  });

  test('a dependency whose items move into one folder in the same batch is kept', async () => {
    const from = await folder('From');
    const to = await folder('To');
    const a = await item(from, { title: 'a' });
    const b = await item(from, { title: 'b' });
    await addProjectDep(b, a);
    const toDir = `notes/To.${uidOf('projects', to)}`;
    // Another device moved both; b's file comes first, while a still stands in the old folder.
    const [aUid, bUid] = [uidOf('project_items', a), uidOf('project_items', b)];
    for (const uid of [bUid, aUid]) {
      const old = itemPath(uid);
      const { fm, content } = parseItemFile(vault().text(old)!);
      vault().delete(old);
      vault().edit(`${toDir}/${old.split('/').pop()}`, itemFileText({ ...fm, updated: later(60_000) }, content));
    }
    await applyVaultChanges([`${toDir}/b.${bUid}.md`, `${toDir}/a.${aUid}.md`], []);
    expect(row(a)!.project_id).toBe(to);
    expect(row(b)!.project_id).toBe(to);
    expect(db().prepare('SELECT from_item_id, to_item_id FROM project_item_deps').all()).toEqual([{ from_item_id: a, to_item_id: b }]);
  });
});

describe('folders from the vault', () => {
  test('an item in an unknown directory creates its folder from the name; the folder file then wins', async () => {
    vault().edit(`notes/NewDir.${A}/x.md`, newItemText(B));
    await reconcileVault();
    expect(db().prepare('SELECT name, created_at, updated_at FROM projects WHERE uid = ?').get(A)).toEqual({
      name: 'NewDir',
      created_at: '1970-01-01 00:00:00',
      updated_at: '1970-01-01 00:00:00',
    });
    // The reconcile wrote the folder file it lacked; a real one from elsewhere replaces it.
    vault().edit(
      `notes/NewDir.${A}/_folder.md`,
      `---\nid: ${A}\ntitle: 진짜 이름\nstatus: done\nupdated: "2026-07-01T09:00:00.000+09:00"\n---\n`,
    );
    await reconcileVault();
    expect(db().prepare('SELECT name, status FROM projects WHERE uid = ?').get(A)).toEqual({ name: '진짜 이름', status: 'done' });
  });

  test('an item file directly in "notes" is skipped at every reconcile', async () => {
    vault().edit('notes/loose.md', newItemText(A));
    await reconcileVault();
    await reconcileVault();
    expect(logs.filter((line) => line.text === '[vault] 폴더 uid 없는 아이템 파일 무시: notes/loose.md')).toHaveLength(2);
    expect(db().prepare('SELECT COUNT(*) AS n FROM project_items').get()).toEqual({ n: 0 });
  });

  test('a folder file found below its own subfolder keeps its parent', async () => {
    const top = await folder('Top');
    const sub = await folder('Sub', { parent_id: top });
    const [T, S] = [uidOf('projects', top), uidOf('projects', sub)];
    const moved = `notes/Top.${T}/Sub.${S}/Top.${T}/_folder.md`;
    vault().edit(moved, `---\nid: ${T}\ntitle: Top\nupdated: "${later(60_000)}"\n---\n`);
    await applyVaultChanges([moved], []);
    expect(db().prepare('SELECT parent_id FROM projects WHERE id = ?').get(top)).toEqual({ parent_id: null });
    expect(logged(`[vault] 순환 부모 무시: ${moved}`)).toBe(true);
  });

  test("the folder tree is mended from where the folder files lie", async () => {
    const a = await folder('A');
    const b = await folder('B', { parent_id: a });
    db().prepare('UPDATE projects SET parent_id = NULL WHERE id = ?').run(b);
    await reconcileVault();
    expect(db().prepare('SELECT parent_id FROM projects WHERE id = ?').get(b)).toEqual({ parent_id: a });
    expect(logged('[vault] 폴더 계층 치유: 1건')).toBe(true);
    expect(dataChanged).toEqual(['vault']);
  });
});

describe('cards and attachments', () => {
  test('a cards file for an item not yet there waits for a later reconcile', async () => {
    const f = await folder('F');
    const cards = JSON.stringify({ item: A, cards: [{ keyword: 'k', title: 't', sources: [{ title: 's' }], created: '2026-07-01T09:00:00.000+09:00' }] });
    vault().edit(`.corviknote/cards/${A}.json`, cards);
    await reconcileVault();
    expect(db().prepare('SELECT COUNT(*) AS n FROM vault_index WHERE entity_type = ?').get('card')).toEqual({ n: 0 });

    vault().edit(`notes/F.${uidOf('projects', f)}/a.md`, newItemText(A));
    await reconcileVault();
    expect(db().prepare('SELECT keyword, title, summary, query, sources, created_at FROM project_item_search_cards').all()).toEqual([
      { keyword: 'k', title: 't', summary: '', query: '', sources: '[{"title":"s"}]', created_at: '2026-07-01T09:00:00.000000' },
    ]);
  });

  test('attachment metadata is stored; one without `display_path` and broken JSON are skipped with a line', async () => {
    const id = await item(await folder('F'));
    const meta = (fields: object) => JSON.stringify({ id: A, item: uidOf('project_items', id), original_name: 'a.png', ...fields });
    vault().edit(`attachments/2026-07/${A}.json`, meta({ display_path: `attachments/2026-07/${A}.png`, width: 10 }));
    vault().edit(`attachments/2026-07/${B}.json`, JSON.stringify({ id: B }));
    vault().edit(`attachments/2026-07/${C}.json`, '{broken');
    await reconcileVault();
    expect(db().prepare('SELECT id, item_id, original_name, mime, size_bytes, width FROM attachments').all()).toEqual([
      { id: A, item_id: id, original_name: 'a.png', mime: '', size_bytes: 0, width: 10 },
    ]);
    expect(logged(`[vault] 파일 반영 실패(건너뜀): attachments/2026-07/${B}.json`)).toBe(true);
    expect(logged(`[vault] 손상된 첨부 사이드카 무시: attachments/2026-07/${C}.json`)).toBe(true);
  });
});

describe('records that name paths', () => {
  const display = `attachments/2026-07/${A}.png`;
  const sidecar = `attachments/2026-07/${A}.json`;
  test.each([
    ['a display path leading out of the vault', sidecar, { display_path: '../../../../etc/passwd' }, 'display_path "../../../../etc/passwd"'],
    ["another attachment's display file", sidecar, { display_path: `attachments/2026-07/${B}.png` }, `display_path "attachments/2026-07/${B}.png"`],
    ['a display path of no image type', sidecar, { display_path: `attachments/2026-07/${A}.html` }, `display_path "attachments/2026-07/${A}.html"`],
    ['an absent display path', sidecar, { display_path: undefined }, 'display_path null'],
    ['an absolute original path', sidecar, { display_path: display, original_path: '/etc/shadow' }, 'original_path "/etc/shadow"'],
    ['an original path that is no text', sidecar, { display_path: display, original_path: 7 }, 'original_path 7'],
    ['a copy of the record under another name', `attachments/2026-07/${A} (copy).json`, { display_path: display }, `첨부 사이드카는 ${sidecar}에 있어야 합니다`],
  ])('an attachment record with %s is refused and stores nothing', async (_, rel, fields, message) => {
    vault().edit(rel, JSON.stringify({ id: A, original_name: 'a.png', ...fields }));
    await reconcileVault();
    expect(db().prepare('SELECT COUNT(*) AS n FROM attachments').get()).toEqual({ n: 0 });
    const line = logs.find((entry) => entry.text.startsWith(`[vault] 파일 반영 실패(건너뜀): ${rel}`))?.text;
    expect(line).toContain(message);
  });

  test('a record naming its own files is stored with both paths', async () => {
    vault().edit(sidecar, JSON.stringify({ id: A, display_path: display, original_path: `attachments/2026-07/${A}.orig.png` }));
    await reconcileVault();
    expect(db().prepare('SELECT display_path, original_path FROM attachments').all()).toEqual([
      { display_path: display, original_path: `attachments/2026-07/${A}.orig.png` },
    ]);
  });

  test("a copy of an item's cards file under another name leaves the item's cards alone", async () => {
    const f = await folder('F');
    vault().edit(`notes/F.${uidOf('projects', f)}/a.md`, newItemText(A));
    vault().edit(`.corviknote/cards/${A}.json`, JSON.stringify({ item: A, cards: [{ keyword: 'own' }] }));
    await reconcileVault();
    vault().edit(`.corviknote/cards/${A} (copy).json`, JSON.stringify({ item: A, cards: [{ keyword: 'copy' }] }));
    await reconcileVault();
    expect(db().prepare('SELECT keyword FROM project_item_search_cards').all()).toEqual([{ keyword: 'own' }]);
    expect(logged(`카드 파일은 .corviknote/cards/${A}.json에 있어야 합니다`)).toBe(true);
  });
});

describe('bad files', () => {
  test('a file that is not UTF-8 or not parsable is skipped with a line, and the rest of the batch is imported', async () => {
    const f = await folder('F');
    const dir = `notes/F.${uidOf('projects', f)}`;
    vault().edit(`${dir}/latin1.md`, new Uint8Array([0x2d, 0x2d, 0x2d, 0x0a, 0xff, 0xfe, 0x0a]));
    vault().edit(`${dir}/broken.md`, '---\nid: [unclosed\n---\n');
    vault().edit(`${dir}/good.md`, newItemText(A, { title: 'good' }));
    await reconcileVault();
    expect(db().prepare('SELECT title FROM project_items WHERE uid = ?').get(A)).toEqual({ title: 'good' });
    expect(logged(`[vault] 파일 반영 실패(건너뜀): ${dir}/latin1.md`)).toBe(true);
    expect(logged(`[vault] 파일 반영 실패(건너뜀): ${dir}/broken.md`)).toBe(true);
    expect(db().prepare("SELECT rel_path FROM vault_index WHERE entity_type = 'item'").all()).toEqual([{ rel_path: `${dir}/good.md` }]);
  });

  test('a large memo is read in parts that never split a character, after the small files of its batch, and stored whole', async () => {
    const f = await folder('F');
    const dir = `notes/F.${uidOf('projects', f)}`;
    const large = '큰 메모 😀 '.repeat(Math.ceil((2.5 * PART_BYTES) / 18));
    vault().edit(`${dir}/large.${B}.md`, newItemText(B, { title: 'large' }, large));
    vault().edit(`${dir}/small.${A}.md`, newItemText(A, { title: 'small' }, 'small'));
    shell.calls.length = 0;
    await reconcileVault();
    expect(db().prepare('SELECT content FROM project_items WHERE uid = ?').get(B)).toEqual({ content: large });
    // Indexed by the SHA-256 of the file's bytes, and no call carried the memo whole.
    const bytes = readFileSync(join(vault().root, `${dir}/large.${B}.md`));
    expect(db().prepare('SELECT last_hash, size FROM vault_index WHERE uid = ?').get(B)).toEqual({
      last_hash: createHash('sha256').update(bytes).digest('hex'),
      size: bytes.length,
    });
    const longest = Math.max(...shell.calls.map((call) => JSON.stringify(call.args ?? null).length));
    expect(longest).toBeLessThan(large.length / 2);
    const written = (rel: string) => shell.calls.findIndex((call) => call.command === 'plugin:sql|batch' && JSON.stringify(call.args).includes(rel));
    const parts = shell.calls.filter((call) => call.command === 'vault_read_part');
    expect(parts.length).toBe(Math.ceil(Buffer.byteLength(vault().text(`${dir}/large.${B}.md`)!) / PART_BYTES));
    const readInOne = shell.calls.filter((call) => call.command === 'vault_read_files').map((call) => JSON.stringify(call.args));
    expect(readInOne.some((args) => args.includes(`large.${B}.md`))).toBe(true);
    expect(written(`small.${A}.md`)).toBeGreaterThan(-1);
    expect(written(`small.${A}.md`)).toBeLessThan(shell.calls.findIndex((call) => call.command === 'vault_read_part'));
    expect(written(`small.${A}.md`)).toBeLessThan(written(`large.${B}.md`));
  });

  test('a large file rewritten while its parts are read is read again from its start', async () => {
    const f = await folder('F');
    const rel = `notes/F.${uidOf('projects', f)}/large.${B}.md`;
    const [before, after] = ['a', 'b'].map((letter) => newItemText(B, { title: 'large' }, letter.repeat(3 * PART_BYTES)));
    vault().edit(rel, before!);
    let parts = 0;
    const readPart = shell.handle('vault_read_part', (args, headers) => {
      // Another editor saves while the second part is asked for.
      if (++parts === 2) vault().edit(rel, after!);
      return readPart!(args, headers);
    });
    try {
      await reconcileVault();
    } finally {
      shell.handle('vault_read_part', readPart!);
    }
    expect(db().prepare('SELECT content FROM project_items WHERE uid = ?').get(B)).toEqual({ content: parseItemFile(after!).content });
  });

  test('a file above the size limit is skipped unread with its size, and no file of the batch is read twice', async () => {
    const f = await folder('F');
    const dir = `notes/F.${uidOf('projects', f)}`;
    vault().edit(`${dir}/huge.${B}.md`, newItemText(B, { title: 'huge' }, 'x'.repeat(MAX_IMPORT_FILE_BYTES)));
    vault().edit(`${dir}/latin1.md`, new Uint8Array([0x2d, 0x2d, 0x2d, 0x0a, 0xff, 0xfe, 0x0a]));
    vault().edit(`${dir}/good.${A}.md`, newItemText(A, { title: 'good' }));
    vault().reads.length = 0;
    await reconcileVault();
    expect(db().prepare('SELECT uid FROM project_items').all()).toEqual([{ uid: A }]);
    const warning = logs.find((line) => line.text.includes(`[vault] 파일 반영 실패(건너뜀): ${dir}/huge.${B}.md`))?.text;
    expect(warning).toContain(`파일이 너무 큽니다(${dir}/huge.${B}.md)`);
    expect(warning).toContain(`한도 ${MAX_IMPORT_FILE_BYTES}바이트`);
    expect(vault().reads.filter((rel) => rel.startsWith(dir)).sort()).toEqual([`${dir}/good.${A}.md`, `${dir}/latin1.md`]);
  });
});

describe('files that name one uid', () => {
  /** Every item row has one indexed file, holding its row's text; answers the bodies of the rows. */
  const agreement = () => {
    const rows = db().prepare('SELECT uid, content FROM project_items ORDER BY content').all() as { uid: string; content: string }[];
    for (const { uid, content } of rows) {
      const files = db().prepare("SELECT rel_path FROM vault_index WHERE uid = ? AND entity_type = 'item'").all(uid) as { rel_path: string }[];
      expect(files).toHaveLength(1);
      expect(body(files[0]!.rel_path)).toBe(content);
    }
    return rows.map((r) => r.content);
  };
  /** The bodies of every item file on disk. */
  const bodiesOnDisk = () =>
    [...vault().snapshot().keys()].filter((rel) => vaultFileClass(rel) === 'item').map(body).sort();

  interface Scene {
    f: number;
    g: number;
    id: number;
    uid: string;
    own: string;
    dirF: string;
    dirG: string;
  }
  async function scene(): Promise<Scene> {
    const [f, g] = [await folder('F'), await folder('G')];
    const id = await item(f, { title: 'Plan', content: 'original' });
    const uid = uidOf('project_items', id);
    return { f, g, id, uid, own: itemPath(uid), dirF: `notes/F.${uidOf('projects', f)}`, dirG: `notes/G.${uidOf('projects', g)}` };
  }
  /** The file at `rel` with another body and, when given, another `updated`. */
  const edited = (from: string, text: string, updated?: string) => {
    const { fm } = parseItemFile(vault().text(from)!);
    return itemFileText({ ...fm, ...(updated ? { updated } : {}) }, text);
  };

  test.each([
    {
      what: 'a copy beside the original, as a file manager makes it, becomes a second memo',
      act: (s: Scene) => vault().edit(`${s.dirF}/Plan (copy).${s.uid}.md`, vault().text(s.own)!),
      rows: ['original', 'original'],
    },
    {
      what: 'a copy edited before the program saw it becomes a second memo; the original keeps its text',
      act: (s: Scene) => vault().edit(`${s.dirF}/Plan (copy).${s.uid}.md`, edited(s.own, 'edited copy')),
      rows: ['edited copy', 'original'],
    },
    {
      what: 'a copy into another folder becomes a memo of that folder',
      act: (s: Scene) => vault().edit(`${s.dirG}/Plan.${s.uid}.md`, vault().text(s.own)!),
      rows: ['original', 'original'],
    },
    {
      what: 'a file moved to another folder is the memo moved',
      act: (s: Scene) => {
        vault().edit(`${s.dirG}/Plan.${s.uid}.md`, vault().text(s.own)!);
        vault().delete(s.own);
      },
      rows: ['original'],
    },
    {
      what: 'a later version brought to another path, while the old file holds what the program wrote, replaces it',
      act: (s: Scene) => vault().edit(`${s.dirG}/Plan.${s.uid}.md`, edited(s.own, 'moved and edited', later(60_000))),
      rows: ['moved and edited'],
      superseded: 'original',
    },
    {
      what: 'a later version brought to another path while the old file was edited too: both stay',
      act: (s: Scene) => {
        vault().edit(`${s.dirG}/Plan.${s.uid}.md`, edited(s.own, 'moved and edited', later(60_000)));
        vault().edit(s.own, edited(s.own, 'edited in place'));
      },
      rows: ['edited in place', 'moved and edited'],
    },
    {
      what: 'a copy older than the row, with a text the program never had, becomes a memo of its own',
      act: (s: Scene) => vault().edit(`${s.dirG}/Plan.${s.uid}.md`, edited(s.own, 'old copy', '2020-01-01T00:00:00.000+09:00')),
      rows: ['old copy', 'original'],
    },
  ] as { what: string; act: (s: Scene) => void; rows: string[]; superseded?: string }[])('$what', async ({ act, rows, superseded }) => {
    const s = await scene();
    act(s);
    const before = vault().text(s.own);
    const texts = bodiesOnDisk();
    await reconcileVault();
    expect(agreement()).toEqual(rows);
    // Every text that was on disk is still there, but for the version the program had and a later one replaced.
    expect(bodiesOnDisk()).toEqual(texts.filter((text) => text !== superseded));
    // The original file is left as it was, unless it moved or was replaced.
    if (vault().text(s.own) !== null) expect(vault().text(s.own)).toBe(before);
    // A second reconcile finds nothing left to do.
    const settled = vault().snapshot();
    await reconcileVault();
    expect(vault().snapshot()).toEqual(settled);
  });

  test('a copy becomes a memo under a uid made from its text: two programs splitting it agree', async () => {
    const s = await scene();
    const copy = `${s.dirF}/Plan (copy).${s.uid}.md`;
    const text = edited(s.own, 'edited copy');
    vault().edit(copy, text);
    await reconcileVault();
    const uid = (await sha256Hex(text)).slice(0, 16);
    expect(vault().text(copy)).toBeNull();
    expect(vault().text(`${s.dirF}/Plan.${uid}.md`)).toBe(text.replace(`id: ${s.uid}`, `id: ${uid}`));
    expect(logged(`[vault] 같은 id의 다른 파일이라 새 항목으로 분리: ${copy} → ${s.dirF}/Plan.${uid}.md`)).toBe(true);

    // A kill after the split file was written left the copy too: splitting it again writes the same file, no third memo.
    vault().edit(copy, text);
    await reconcileVault();
    expect(vault().text(copy)).toBeNull();
    expect(agreement()).toEqual(['edited copy', 'original']);
  });

  test('two new files with one id and other texts, arriving together, are two memos', async () => {
    const f = await folder('F');
    const dir = `notes/F.${uidOf('projects', f)}`;
    vault().edit(`${dir}/one.${A}.md`, newItemText(A, { title: 'one' }, 'first text'));
    vault().edit(`${dir}/two.${A}.md`, newItemText(A, { title: 'two', updated: later(60_000) }, 'second text'));
    await reconcileVault();
    expect(agreement()).toEqual(['first text', 'second text']);
  });

  test('the same text at the path where the row now belongs (a folder renamed elsewhere) takes over; elsewhere it waits', async () => {
    const s = await scene();
    const copyText = vault().text(s.own)!;
    // Not where the row belongs: a move under way, left alone.
    const elsewhere = `notes/Renamed.${uidOf('projects', s.f)}/Plan.${s.uid}.md`;
    vault().edit(elsewhere, copyText);
    await reconcileVault();
    expect(vault().text(elsewhere)).toBe(copyText);
    expect(itemPath(s.uid)).toBe(s.own);
    expect(logged(`[vault] 같은 내용의 파일이 아직 있어 옮김이 끝날 때까지 둠: ${elsewhere}`)).toBe(true);
    // The folder's new name arrives: the file is where the row belongs, and the old one goes.
    db().prepare("UPDATE projects SET name = 'Renamed' WHERE id = ?").run(s.f);
    vault().edit(elsewhere, copyText);
    await reconcileVault();
    expect(itemPath(s.uid)).toBe(elsewhere);
    expect(vault().text(s.own)).toBeNull();
  });

  test('a rename cut short is repaired: the current path stays, the old file goes; an old file edited elsewhere stays', async () => {
    const id = await item(await folder('F'), { title: 'old title', content: 'body' });
    const uid = uidOf('project_items', id);
    const stale = itemPath(uid);
    const staleText = vault().text(stale)!;
    // What a kill between the new file's write and the old file's deletion leaves: two files, two rows.
    await updateProjectItem(id, { title: 'new title' });
    const current = itemPath(uid);
    const meta = vault().edit(stale, staleText);
    const indexRow = db().prepare("INSERT INTO vault_index (rel_path, uid, entity_type, mtime_ms, size, last_hash) VALUES (?, ?, 'item', ?, ?, ?)");
    indexRow.run(stale, uid, meta.mtime_ms, meta.size, await sha256Hex(staleText));
    await reconcileVault();
    expect(vault().text(stale)).toBeNull();
    expect(db().prepare("SELECT rel_path FROM vault_index WHERE uid = ? AND entity_type = 'item'").all(uid)).toEqual([{ rel_path: current }]);
    await reconcileVault();
    expect([...vault().snapshot().keys()].filter((rel) => rel.includes(uid))).toEqual([current]);

    // The same, but another editor changed the old file meanwhile (its index row still says what the program wrote).
    const edit = staleText.replace('\n\nbody', '\n\nedited elsewhere');
    const touched = vault().edit(stale, edit, { unseen: true });
    indexRow.run(stale, uid, touched.mtime_ms, touched.size, await sha256Hex(staleText));
    await repairDuplicateItemFiles();
    expect(vault().text(stale)).toBe(edit);
    expect(logged(`[vault] 다른 곳에 없는 텍스트라 지우지 않음: ${stale}`)).toBe(true);
  });

  test("an export that moves an item's file leaves an old file that another editor changed", async () => {
    const id = await item(await folder('F'), { title: 'before', content: 'body' });
    const old = itemPath(uidOf('project_items', id));
    const edit = vault().text(old)!.replace('\n\nbody', '\n\nedited, not read yet');
    vault().edit(old, edit, { unseen: true });
    await updateProjectItem(id, { title: 'after' });
    expect(vault().text(old)).toBe(edit);
    expect(vault().text(itemPath(uidOf('project_items', id)))).not.toBeNull();
    // Unindexed now, it is read as a file of its own: a memo beside the renamed one.
    await reconcileVault();
    expect(agreement()).toEqual(['body', 'edited, not read yet']);
  });

  test('a folder directory copied under another folder becomes a folder of its own with its memos', async () => {
    const s = await scene();
    const original = vault().snapshot();
    const copyDir = `${s.dirG}/F.${uidOf('projects', s.f)}`;
    for (const [rel, bytes] of original) if (rel.startsWith(`${s.dirF}/`)) vault().edit(copyDir + rel.slice(s.dirF.length), bytes);
    await reconcileVault();
    const folders = db().prepare('SELECT uid, name, parent_id FROM projects ORDER BY id').all() as { uid: string; name: string; parent_id: number | null }[];
    expect(folders.map((f) => [f.name, f.parent_id])).toEqual([
      ['F', null],
      ['G', null],
      ['F', s.g],
    ]);
    expect(agreement()).toEqual(['original', 'original']);
    // The original folder's files are as they were.
    for (const [rel, bytes] of original) expect(vault().snapshot().get(rel)).toEqual(bytes);
    expect(vault().text(`${s.dirG}/F.${folders[2]!.uid}/_folder.md`)).toContain(`id: ${folders[2]!.uid}`);
  });
});

describe('files saved into after the program read them', () => {
  /** Runs `save` once, as another editor saving right after the program's read of `rel` answered. */
  function saveAfterRead(rel: string, save: () => void): void {
    const native = shell.handle('vault_read_files', (args, headers) => {
      const answer = native!(args, headers);
      if ((args.rels as string[]).includes(rel)) {
        shell.handle('vault_read_files', native!);
        save();
      }
      return answer;
    });
  }
  let again: string[];
  beforeEach(() => {
    again = [];
    takePathsToReadAgain((rels) => again.push(...rels));
  });
  afterEach(() => takePathsToReadAgain(undefined));
  const memoBodies = () => (db().prepare('SELECT content FROM project_items ORDER BY content').all() as { content: string }[]).map((r) => r.content);
  const withBody = (text: string, content: string) => {
    const { fm } = parseItemFile(text);
    return itemFileText(fm, content);
  };

  test.each([
    { saved: 'the copy', copy: 'copy saved after the read', rows: ['copy saved after the read', 'original'] },
    { saved: 'the original', original: 'original saved after the read', rows: ['original', 'original saved after the read'] },
    {
      saved: 'both',
      copy: 'copy saved after the read',
      original: 'original saved after the read',
      rows: ['copy saved after the read', 'original saved after the read'],
    },
  ])('$saved saved into between the read of a copy and its split: every text stays, none twice', async ({ copy: copyText, original, rows }) => {
    const f = await folder('F');
    const id = await item(f, { title: 'Plan', content: 'original' });
    const uid = uidOf('project_items', id);
    const own = itemPath(uid);
    const copy = own.replace(`.${uid}.md`, ` (copy).${uid}.md`);
    vault().edit(copy, vault().text(own)!);
    saveAfterRead(copy, () => {
      if (copyText) vault().edit(copy, withBody(vault().text(copy)!, copyText));
      if (original) vault().edit(own, withBody(vault().text(own)!, original));
    });
    await applyVaultChanges([copy], []);
    // The watcher reports the saves, and what was left is read again: the next batch.
    await applyVaultChanges([...new Set([copy, own, ...again])], []);
    expect(memoBodies()).toEqual(rows);
    expect(vault().text(copy)).toBeNull();
    const onDisk = [...vault().snapshot().keys()].filter((rel) => vaultFileClass(rel) === 'item').map(body).sort();
    expect(onDisk).toEqual(rows);
  });

  test('a folder copy whose folder file is saved into before its directory moves stays where it is, and read again becomes a folder of its own', async () => {
    const [f, g] = [await folder('F'), await folder('G')];
    await item(f, { title: 'Plan', content: 'original' });
    const dirF = `notes/F.${uidOf('projects', f)}`;
    const copyDir = `notes/G.${uidOf('projects', g)}/F.${uidOf('projects', f)}`;
    for (const [rel, bytes] of vault().snapshot()) if (rel.startsWith(`${dirF}/`)) vault().edit(copyDir + rel.slice(dirF.length), bytes);
    const copied = [...vault().snapshot().keys()].filter((rel) => rel.startsWith(`${copyDir}/`));
    const folderFile = `${copyDir}/_folder.md`;
    saveAfterRead(folderFile, () => vault().edit(folderFile, vault().text(folderFile)!.replace('title: F', 'title: F renamed in the copy')));
    await applyVaultChanges(copied, []);
    expect(again).toEqual([folderFile]);
    expect(vault().text(folderFile)).toContain('title: F renamed in the copy');
    expect(db().prepare('SELECT name FROM projects ORDER BY id').all()).toEqual([{ name: 'F' }, { name: 'G' }]);

    await applyVaultChanges(copied, []);
    expect(db().prepare('SELECT name FROM projects ORDER BY id').all()).toEqual([{ name: 'F' }, { name: 'G' }, { name: 'F renamed in the copy' }]);
    expect(memoBodies()).toEqual(['original', 'original']);
  });

  test('a tombstone saved anew before the program withdraws the older one it read stays, and read again deletes the item', async () => {
    const id = await item(await folder('F'), { title: 'kept' });
    const uid = uidOf('project_items', id);
    const marker = `.corviknote/tombstones/${uid}.json`;
    vault().edit(marker, '{"type":"item","deleted_at":"2020-01-01T00:00:00.000+09:00"}');
    const newer = `{"type":"item","deleted_at":"${later(60_000)}"}`;
    saveAfterRead(marker, () => vault().edit(marker, newer));
    await applyVaultChanges([marker], []);
    expect(vault().text(marker)).toBe(newer);
    expect(row(id)).toBeDefined();
    expect(again).toEqual([marker]);
    await applyVaultChanges(again, []);
    expect(row(id)).toBeUndefined();
  });
});

describe('batches read in several calls', () => {
  // Each call's files apply while the next calls read: what one call's files
  // write must be what the later calls' files find.
  const MEMOS = 2 * PATHS_PER_CALL + 50;
  const memoUid = (n: number) => (0xd000 + n).toString(16).padStart(16, '0');
  const rowsIn = (folderId: number) => (db().prepare('SELECT COUNT(*) AS n FROM project_items WHERE project_id = ?').get(folderId) as { n: number }).n;

  /** A folder with MEMOS memos brought in from new files in one batch; its id and directory. */
  async function filledFolder(extra: (n: number) => Partial<ItemFrontMatter> = () => ({})): Promise<{ f: number; dir: string; paths: string[] }> {
    const f = await folder('F');
    const dir = `notes/F.${uidOf('projects', f)}`;
    const paths = Array.from({ length: MEMOS }, (_, n) => {
      const rel = `${dir}/m${n}.${memoUid(n)}.md`;
      vault().edit(rel, newItemText(memoUid(n), { title: `m${n}`, ...extra(n) }, `body ${n}`));
      return rel;
    });
    await applyVaultChanges(paths, []);
    return { f, dir, paths };
  }

  test('a dependency on a memo that arrives in the last call is made; every memo lands in its folder', async () => {
    const { f } = await filledFolder((n) => (n === 0 ? { deps: [memoUid(MEMOS - 1)] } : {}));
    expect(rowsIn(f)).toBe(MEMOS);
    expect(db().prepare('SELECT COUNT(*) AS n FROM project_item_deps').get()).toEqual({ n: 1 });
    expect(pendingLinks()).toEqual([]);
  });

  test('edits in every call apply, and a file the page wrote itself is passed over', async () => {
    const { paths } = await filledFolder();
    const before = tables();
    const edits = paths.filter((_, n) => n % 100 === 7);
    for (const rel of edits) vault().edit(rel, vault().text(rel)!.replace(/updated: .*/, `updated: "${later(60_000)}"`) + 'edited');
    const own = edits[2]!;
    await applyVaultChanges(paths, [], (rel) => rel === own);
    const applied = db().prepare("SELECT title FROM project_items WHERE content LIKE '%edited' ORDER BY id").all();
    expect(applied).toEqual(edits.filter((rel) => rel !== own).map((rel) => ({ title: rel.slice(rel.lastIndexOf('/') + 1).split('.')[0] })));
    // Untouched files change nothing: only the edited rows and their index rows differ.
    const after = tables();
    const changedRows = (table: 'project_items' | 'vault_index') => {
      const was = new Set(before[table]!.map((r) => JSON.stringify(r)));
      return after[table]!.filter((r) => !was.has(JSON.stringify(r))).length;
    };
    expect([changedRows('project_items'), changedRows('vault_index')]).toEqual([edits.length - 1, edits.length - 1]);
  });

  test("each call's files wait for what the database says of them, however late it answers", async () => {
    const { paths } = await filledFolder();
    const edits = paths.filter((_, n) => n % 100 === 7);
    for (const rel of edits) vault().edit(rel, vault().text(rel)!.replace(/updated: .*/, `updated: "${later(60_000)}"`) + 'edited');
    // The database's reads are held until every file is read and the page has had every chance to go on without them.
    const held: (() => void)[] = [];
    let holding = true;
    const select = shell.handle('plugin:sql|select', async (args, headers) => {
      if (holding) await new Promise<void>((resolve) => held.push(resolve));
      return select!(args, headers);
    });
    const firstCall = shell.calls.length;
    const applying = applyVaultChanges(paths, []);
    const callsSince = (command: string) => shell.calls.slice(firstCall).filter((call) => call.command === command).length;
    for (let turn = 0; turn < 200 || callsSince('vault_read_files') < Math.ceil(MEMOS / PATHS_PER_CALL); turn++) {
      await new Promise((resolve) => setImmediate(resolve));
    }
    expect(held.length).toBeGreaterThan(0);
    holding = false;
    held.forEach((release) => release());
    await applying;
    shell.handle('plugin:sql|select', select!);
    expect(db().prepare("SELECT COUNT(*) AS n FROM project_items WHERE content LIKE '%edited'").get()).toEqual({ n: edits.length });
    expect(db().prepare('SELECT COUNT(*) AS n FROM project_items').get()).toEqual({ n: MEMOS });
    expect(logs.filter((line) => line.level === 'warn')).toEqual([]);
  });

  test('a folder directory of several calls copied under another folder becomes a folder of its own with every memo', async () => {
    const { f, dir } = await filledFolder();
    const g = await folder('G');
    const original = vault().snapshot();
    const copyDir = `notes/G.${uidOf('projects', g)}/F.${uidOf('projects', f)}`;
    for (const [rel, bytes] of original) if (rel.startsWith(`${dir}/`)) vault().edit(copyDir + rel.slice(dir.length), bytes);
    await reconcileVault();
    const folders = db().prepare('SELECT id, name, parent_id FROM projects ORDER BY id').all() as { id: number; name: string; parent_id: number | null }[];
    expect(folders.map((row) => [row.name, row.parent_id])).toEqual([
      ['F', null],
      ['G', null],
      ['F', g],
    ]);
    expect([rowsIn(f), rowsIn(folders[2]!.id)]).toEqual([MEMOS, MEMOS]);
    const now = vault().snapshot();
    for (const [rel, bytes] of original) expect(now.get(rel)).toEqual(bytes);
    // Every memo has exactly one indexed file.
    const unindexed = db().prepare("SELECT COUNT(*) AS n FROM project_items i WHERE (SELECT COUNT(*) FROM vault_index v WHERE v.uid = i.uid AND v.entity_type = 'item') != 1").get();
    expect(unindexed).toEqual({ n: 0 });
  });
});

describe('start-up steps', () => {
  test('a reconcile of a vault that matches the index changes nothing', async () => {
    const f = await folder('F');
    const a = await item(f, { title: 'a', content: 'x' });
    const b = await item(f, { title: 'b' });
    await addProjectDep(b, a);
    await deleteProjectItem(await item(f, { title: 'gone' }));
    const files = vault().snapshot();
    const before = tables();
    shell.calls.length = 0;
    await reconcileVault();
    expect(tables()).toEqual(before);
    expect(vault().snapshot()).toEqual(files);
    expect(shell.calls.map((call) => call.command).filter((command) => command.startsWith('vault_'))).toEqual(['vault_scan_changes']);
    expect(dataChanged).toEqual([]);
    expect(logs).toEqual([]);
  });

  test('the first export writes every row once; later calls find the index filled', async () => {
    const f = insert("INSERT INTO projects (uid, name) VALUES (?, 'F')", A);
    const i = insert("INSERT INTO project_items (uid, project_id, title) VALUES (?, ?, 'card')", B, f);
    insert("INSERT INTO project_item_search_cards (item_id, keyword) VALUES (?, 'k')", i);
    insert("INSERT INTO attachments (id, item_id, display_path) VALUES (?, ?, ?)", C, i, `attachments/2026-07/${C}.png`);

    expect(await initialVaultExport()).toBe(true);
    expect([...vault().snapshot().keys()].sort()).toEqual([
      `.corviknote/cards/${B}.json`,
      `attachments/2026-07/${C}.json`,
      `notes/F.${A}/_folder.md`,
      `notes/F.${A}/card.${B}.md`,
    ]);
    expect(logged('[vault] 최초 export 완료: 폴더 1, 아이템 1, 첨부 1')).toBe(true);
    expect(shell.calls.some((call) => call.command === 'vault_migrate_attachments')).toBe(true);
    expect(await initialVaultExport()).toBe(false);
  });

  test('the bulk first export writes what exporting each row alone writes: nested folders, links, withdrawn tombstones', async () => {
    const f = await folder('F');
    const g = await folder('G', { parent_id: f });
    const a = await item(g, { title: 'a', content: '본문' });
    const b = await item(g, { title: 'b' });
    await addProjectDep(b, a);
    const expected = vault().snapshot();
    const expectedIndex = db().prepare('SELECT rel_path, uid, entity_type, last_hash FROM vault_index ORDER BY rel_path').all();
    for (const rel of expected.keys()) vault().delete(rel);
    db().prepare('DELETE FROM vault_index').run();
    // A tombstone left by an earlier deletion of the same uid is withdrawn.
    vault().edit(`.corviknote/tombstones/${uidOf('project_items', a)}.json`, '{"type":"item","deleted_at":"2020-01-01T00:00:00.000+09:00"}');

    expect(await initialVaultExport()).toBe(true);
    expect(vault().snapshot()).toEqual(expected);
    expect(db().prepare('SELECT rel_path, uid, entity_type, last_hash FROM vault_index ORDER BY rel_path').all()).toEqual(expectedIndex);
  });

  test('the bulk export works folder paths out once, and again after a folder moved: pages planned after a rename use the new directory', async () => {
    const f = insert("INSERT INTO projects (uid, name) VALUES (?, 'Old')", A);
    const count = EXPORT_PAGE * 3;
    for (let n = 0; n < count; n++) insert("INSERT INTO project_items (uid, project_id, title) VALUES (?, ?, ?)", n.toString(16).padStart(16, '0'), f, `m${n}`);
    const chainQueries = () => shell.calls.filter((call) => String((call.args as { query?: unknown } | undefined)?.query ?? '').includes('WITH RECURSIVE chain')).length;
    // The folder table answers slowly, so that the pages planned at once all ask before it has.
    const select = shell.handle('plugin:sql|select', async (args, headers) => {
      if (args.query === 'SELECT * FROM projects ORDER BY id') await new Promise((resolve) => setTimeout(resolve, 30));
      return select!(args, headers);
    });
    let itemPages = 0;
    const write = shell.handle('vault_write_many', async (args, headers) => {
      const answer = await write!(args, headers);
      // After the first page of items is written, the folder is renamed; the page planned meanwhile was planned before it.
      if ((args.files as { rel: string }[]).some((file) => !file.rel.endsWith('_folder.md')) && ++itemPages === 1) await updateProject(f, { name: 'New' });
      return answer;
    });
    try {
      const before = chainQueries();
      expect(await initialVaultExport()).toBe(true);
      // Per folder, not per page: the rename's own export looks its folder up, the bulk export does not.
      expect(chainQueries() - before).toBeLessThanOrEqual(2);
    } finally {
      shell.handle('vault_write_many', write!);
      shell.handle('plugin:sql|select', select!);
    }
    const items = [...vault().snapshot().keys()].filter((rel) => rel.startsWith('notes/') && !rel.endsWith('_folder.md'));
    expect(items).toHaveLength(count);
    const lastPage = Array.from({ length: EXPORT_PAGE }, (_, k) => `notes/New.${A}/m${2 * EXPORT_PAGE + k}.${(2 * EXPORT_PAGE + k).toString(16).padStart(16, '0')}.md`);
    expect(items).toEqual(expect.arrayContaining(lastPage));
  });

  test('a row changed after its file was written (an export a kill cut short) is written again; a row whose file holds its text is not', async () => {
    const f = await folder('F');
    const [cut, same] = [await item(f, { title: 'cut', content: 'old' }), await item(f, { title: 'same', content: 'kept' })];
    const cutRel = itemPath(uidOf('project_items', cut));
    // A file from a device whose clock runs ahead: its row is stamped later than the file, which holds its text.
    const sameRel = editItem(uidOf('project_items', same), { updated: later(3_600_000) });
    await reconcileVault();
    const sameFile = vault().snapshot().get(sameRel);
    logs.length = 0;
    // The database committed, the export never ran: the row is newer than its file.
    const rowTime = later(60_000).replace(/\+09:00$/, '000');
    db().prepare('UPDATE project_items SET content = ?, updated_at = ? WHERE id = ?').run('new', rowTime, cut);
    const mtime = (rel: string) => (db().prepare('SELECT mtime_ms FROM vault_index WHERE rel_path = ?').get(rel) as { mtime_ms: number }).mtime_ms;
    const sameMtime = mtime(sameRel);
    await reconcileVault();
    expect(parseItemFile(vault().text(cutRel)!)).toMatchObject({ content: 'new', fm: { updated: toIsoWithOffset(Date.parse(rowTime.slice(0, 23))) } });
    expect(vault().snapshot().get(sameRel)).toEqual(sameFile);
    expect(mtime(sameRel)).toBe(sameMtime);
    expect(logged('[vault] reconcile: 변경 0, 누락 0, 재export 1')).toBe(true);
  });

  test('a deletion a kill cut short is finished at the next start: the files go, tombstones stay', async () => {
    const f = await folder('F');
    const sub = await folder('Sub', { parent_id: f });
    const [gone, inSub] = [await item(f, { title: 'gone' }), await item(sub, { title: 'in sub' })];
    const keep = await item(f, { title: 'keep' });
    const [G, S, I] = [uidOf('project_items', gone), uidOf('projects', sub), uidOf('project_items', inSub)];
    const [goneRel, subDir] = [itemPath(G), `notes/F.${uidOf('projects', f)}/Sub.${S}`];
    // The rows went; their vault work never ran.
    db().prepare('DELETE FROM project_items WHERE id = ?').run(gone);
    db().prepare('DELETE FROM projects WHERE id = ?').run(sub);
    await reconcileVault();
    expect(vault().text(goneRel)).toBeNull();
    expect([...vault().snapshot().keys()].some((rel) => rel.startsWith(`${subDir}/`))).toBe(false);
    for (const [uid, type] of [[G, 'item'], [S, 'project'], [I, 'item']]) expect(parseTombstone(vault().text(`.corviknote/tombstones/${uid}.json`)!)?.type).toBe(type);
    expect(vault().text(itemPath(uidOf('project_items', keep)))).not.toBeNull();
    expect(logged('삭제 마무리 2')).toBe(true);
    expect(db().prepare("SELECT COUNT(*) AS n FROM vault_index WHERE entity_type IN ('item', 'project')").get()).toEqual({ n: 2 });
  });

  test('one row that cannot be written never stops the start: it is skipped, told, kept for a retry, and written once it can be', async () => {
    const told: unknown[] = [];
    const stopListening = onVaultWriteFailure((error) => told.push(error));
    try {
      const f = await folder('F');
      const [blocked, other] = [await item(f, { title: 'blocked', content: 'a' }), await item(f, { title: 'other', content: 'b' })];
      const [blockedRel, otherRel] = [itemPath(uidOf('project_items', blocked)), itemPath(uidOf('project_items', other))];
      const rowTime = later(60_000).replace(/\+09:00$/, '000');
      db().prepare("UPDATE project_items SET content = content || ' changed', updated_at = ?").run(rowTime);
      // A directory where the first memo's file is.
      vault().delete(blockedRel);
      mkdirSync(join(vault().root, blockedRel));
      await reconcileVault();
      expect(body(otherRel)).toBe('b changed');
      expect(logs.some((line) => line.text.includes(`[vault] 파일 쓰기 실패(건너뜀)`))).toBe(true);
      expect(told).toHaveLength(1);

      rmSync(join(vault().root, blockedRel), { recursive: true });
      expect(await retryFailedWrites()).toBe(0);
      expect(body(blockedRel)).toBe('a changed');
    } finally {
      stopListening();
      await retryFailedWrites();
    }
  });

  test('the first export writes around a row that cannot be written', async () => {
    const f = insert("INSERT INTO projects (uid, name) VALUES (?, 'F')", A);
    insert("INSERT INTO project_items (uid, project_id, title) VALUES (?, ?, 'one')", B, f);
    insert("INSERT INTO project_items (uid, project_id, title) VALUES (?, ?, 'two')", C, f);
    mkdirSync(join(vault().root, `notes/F.${A}/one.${B}.md`), { recursive: true });
    expect(await initialVaultExport()).toBe(true);
    expect(vault().text(`notes/F.${A}/two.${C}.md`)).not.toBeNull();
    expect(logged(`[vault] 파일 쓰기 실패(건너뜀): notes/F.${A}/one.${B}.md`)).toBe(true);
    rmSync(join(vault().root, `notes/F.${A}/one.${B}.md`), { recursive: true });
    expect(await retryFailedWrites()).toBe(0);
    expect(vault().text(`notes/F.${A}/one.${B}.md`)).not.toBeNull();
  });

  test('a reset empties the derived tables and the sync agreement, and keeps the settings', async () => {
    const id = await item(await folder('F'));
    await addProjectDep(await item(row(id)!.project_id as number), id);
    db().prepare("INSERT INTO sync_state (rel_path, file_id) VALUES ('notes/x.md', 'f1')").run();
    db().prepare("INSERT INTO app_settings (key, value) VALUES ('sync_cursor', '42'), ('vault_pending_links', '[]'), ('app_theme', 'dark')").run();
    await resetDerivedTables();
    for (const table of ['projects', 'project_items', 'project_item_deps', 'vault_index', 'sync_state']) {
      expect(db().prepare(`SELECT COUNT(*) AS n FROM ${table}`).get()).toEqual({ n: 0 });
    }
    expect(db().prepare('SELECT key, value FROM app_settings ORDER BY key').all()).toEqual([
      { key: 'app_theme', value: 'dark' },
      { key: 'sync_cursor', value: '0' },
      { key: 'vault_pending_links', value: '[]' },
    ]);
    expect(logged('[vault] 전환 리셋: 파생 테이블 초기화 완료')).toBe(true);

    // The vault is still there: the next reconcile rebuilds the rows from it.
    await reconcileVault();
    expect(db().prepare('SELECT COUNT(*) AS n FROM project_items').get()).toEqual({ n: 2 });
    expect(db().prepare('SELECT COUNT(*) AS n FROM project_item_deps').get()).toEqual({ n: 1 });
  });
});
