import { beforeEach, describe, expect, test, vi } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import * as summaries from '../vault/folderSummary';
import * as vault from '../vault/export';
import { countProjectItemsDeep, createProject, deleteProject, getProjects, updateProject } from './projects';

vi.mock('../vault/export', async (original) => (await import('../../tests/support/vaultSpies')).spyExports(await original()));
vi.mock('../vault/folderSummary', async () => (await import('../../tests/support/vaultSpies')).spySummaries());

const { sql } = useSqlFacility();
beforeEach(() => vi.clearAllMocks());
const row = (id: number) => sql.database().prepare('SELECT * FROM projects WHERE id = ?').get(id) as Record<string, unknown>;
const count = (table: string) => (sql.database().prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n;

describe('getProjects', () => {
  test('every folder as a flat list by order, then id, with the counts of its own items', async () => {
    const top = await folder('top', { sort_order: 2 });
    const child = await folder('child', { parent_id: top, sort_order: 1, status: 'archived' });
    const empty = await folder('empty', { sort_order: 1 });
    await item(top, { kind: 'todo', completed: true });
    await item(child, { kind: 'todo' });
    await item(top, { kind: 'todo', hidden: true });
    await item(top, { kind: 'memo' });
    await item(top, { kind: 'memo', completed: true });
    const { projects, count: total } = await getProjects();
    expect(total).toBe(3);
    expect(projects.map((p) => [p.name, p.parent_id, p.item_count, p.todo_count, p.done_count])).toEqual([
      ['child', top, 1, 1, 0],
      ['empty', null, 0, 0, 0],
      ['top', null, 4, 2, 1],
    ]);
    // One folder's counts answer the same as the list's.
    expect(await updateProject(empty, {})).toMatchObject({ item_count: 0, todo_count: 0, done_count: 0 });
    expect(await updateProject(top, {})).toMatchObject({ item_count: 4, todo_count: 2, done_count: 1 });
  });
});

describe('createProject', () => {
  test('gets a uid and a page timestamp, keeps the column defaults, and is exported', async () => {
    const created = await createProject({ name: 'Plans', description: null, color: '#fff' });
    expect(created).toMatchObject({ name: 'Plans', description: null, color: '#fff', status: 'active', item_count: 0 });
    expect(created.uid).toMatch(/^[0-9a-f]{16}$/);
    expect(created.updated_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}$/);
    expect(created.created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    expect(vault.exportFolder).toHaveBeenCalledWith(created.id);
  });

  test('given entries replace the uid and the time', async () => {
    const created = await createProject({ name: 'x', uid: '00000000000000aa', updated_at: '2020-01-01 00:00:00' });
    expect(row(created.id)).toMatchObject({ uid: '00000000000000aa', updated_at: '2020-01-01 00:00:00' });
  });

  test('a failing export is logged and the folder stays created', async () => {
    vi.mocked(vault.exportFolder).mockRejectedValueOnce(new Error('disk full'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const created = await createProject({ name: 'kept' });
    expect(row(created.id)).toMatchObject({ name: 'kept' });
    expect(logged).toHaveBeenCalledWith('[vault] write-through failed:', new Error('disk full'));
    logged.mockRestore();
  });
});

describe('updateProject', () => {
  test('null clears a nullable field and is ignored for the others', async () => {
    const id = await folder('A', { description: 'old', color: '#abcdef' });
    const updated = await updateProject(id, { description: null, name: null as unknown as string });
    expect(updated).toMatchObject({ name: 'A', description: null, color: '#abcdef' });
    expect(vault.exportFolder).toHaveBeenLastCalledWith(id);
  });

  test('a patch that is empty after cleaning writes and exports nothing', async () => {
    const id = await folder('A');
    sql.database().prepare("UPDATE projects SET updated_at = 'then' WHERE id = ?").run(id);
    vi.clearAllMocks();
    await updateProject(id, { name: null as unknown as string, status: undefined });
    expect(row(id).updated_at).toBe('then');
    expect(vault.exportFolder).not.toHaveBeenCalled();
  });

  test('moves a folder under another and back to the top; answers with its counts', async () => {
    const a = await folder('A');
    const b = await folder('B');
    await item(b, { kind: 'todo' });
    expect(await updateProject(b, { parent_id: a })).toMatchObject({ parent_id: a, item_count: 1, todo_count: 1 });
    expect((await updateProject(b, { parent_id: null })).parent_id).toBeNull();
  });

  test('booleans are stored as 1/0', async () => {
    const id = await folder('A');
    await updateProject(id, { collapsed: true });
    expect(row(id).collapsed).toBe(1);
  });
});

describe('deleteProject', () => {
  test('removes the subtree with everything that hangs on it; attachments only lose their item', async () => {
    const top = await folder('top');
    const child = await folder('child', { parent_id: top });
    const other = await folder('other');
    const a = await item(top);
    const b = await item(child);
    const outside = await item(other);
    const db = sql.database();
    db.prepare('INSERT INTO project_item_deps (from_item_id, to_item_id) VALUES (?, ?)').run(a, b);
    db.prepare('INSERT INTO cross_project_links (from_item_id, to_item_id) VALUES (?, ?)').run(outside, b);
    db.prepare('INSERT INTO cross_link_positions (project_id, item_id, pos_x, pos_y) VALUES (?, ?, 1, 2)').run(other, b);
    db.prepare("INSERT INTO project_item_search_cards (item_id, keyword) VALUES (?, 'k')").run(a);
    db.prepare("INSERT INTO attachments (id, item_id, display_path) VALUES ('0123456789abcdef', ?, 'attachments/x.png')").run(a);

    const subtree = { dir: 'notes/top', projectUids: ['p1', 'p2'], itemUids: ['i1', 'i2'] };
    vi.mocked(vault.collectFolderSubtree).mockImplementationOnce(async () => {
      expect(count('projects')).toBe(3); // collected before anything is deleted
      return subtree;
    });
    await deleteProject(top);

    expect(db.prepare('SELECT id FROM projects').all()).toEqual([{ id: other }]);
    expect(db.prepare('SELECT id FROM project_items').all()).toEqual([{ id: outside }]);
    expect([count('project_item_deps'), count('cross_project_links'), count('cross_link_positions')]).toEqual([0, 0, 0]);
    expect(count('project_item_search_cards')).toBe(0);
    expect(db.prepare('SELECT item_id FROM attachments').get()).toEqual({ item_id: null });
    expect(vault.deleteFolderFiles).toHaveBeenCalledWith(subtree);
    expect(summaries.deleteFolderSummaries).toHaveBeenCalledWith(['p1', 'p2']);
  });

  test('a failing subtree collection counts as none: the rows still go', async () => {
    const id = await folder('gone');
    vi.mocked(vault.collectFolderSubtree).mockRejectedValueOnce(new Error('vault unreadable'));
    await deleteProject(id);
    expect(count('projects')).toBe(0);
    expect(vault.deleteFolderFiles).not.toHaveBeenCalled();
  });
});

describe('countProjectItemsDeep', () => {
  test('counts to-dos and memos of the whole subtree, hidden ones included', async () => {
    const top = await folder('top');
    const child = await folder('child', { parent_id: top });
    const grandchild = await folder('grandchild', { parent_id: child });
    const sibling = await folder('sibling');
    await item(top, { kind: 'todo' });
    await item(child, { kind: 'memo', hidden: true });
    await item(grandchild, { kind: 'todo' });
    await item(sibling, { kind: 'todo' });
    expect(await countProjectItemsDeep(top)).toEqual({ todo_count: 2, memo_count: 1 });
    expect(await countProjectItemsDeep(child)).toEqual({ todo_count: 1, memo_count: 1 });
    expect(await countProjectItemsDeep(999)).toEqual({ todo_count: 0, memo_count: 0 });
  });
});
