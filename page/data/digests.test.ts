import { describe, expect, test, vi } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { getFavoriteItems, getFolderDigest, getItemContent, getOpenTodos } from './digests';

vi.mock('../vault/export', async (original) => (await import('../../tests/support/vaultSpies')).spyExports(await original()));
vi.mock('../vault/folderSummary', async () => (await import('../../tests/support/vaultSpies')).spySummaries());

const { sql } = useSqlFacility();
const setUpdated = (id: number, updatedAt: string) =>
  sql.database().prepare('UPDATE project_items SET updated_at = ? WHERE id = ?').run(updatedAt, id);

describe('getOpenTodos', () => {
  test('dated to-dos first by due date, then the most recently changed; done, hidden and memos left out', async () => {
    const f = await folder('f');
    const undatedOld = await item(f, { kind: 'todo', title: 'undated old' });
    const undatedNew = await item(f, { kind: 'todo', title: 'undated new' });
    const nextYear = await item(f, { kind: 'todo', title: 'next year', due_date: '2999-01-01' });
    const soon = await item(f, { kind: 'todo', title: 'soon', due_date: '2999-01-01' });
    const sooner = await item(f, { kind: 'todo', title: 'sooner', due_date: '2998-06-01' });
    await item(f, { kind: 'todo', completed: true, due_date: '2000-01-01' });
    await item(f, { kind: 'todo', hidden: true, due_date: '2000-01-01' });
    await item(f, { kind: 'memo', due_date: '2000-01-01' });
    setUpdated(undatedOld, '2024-01-01 00:00:00');
    setUpdated(undatedNew, '2024-02-01 00:00:00');
    setUpdated(nextYear, '2024-01-01 00:00:00');
    setUpdated(soon, '2024-03-01 00:00:00');

    expect((await getOpenTodos()).map((todo) => todo.id)).toEqual([sooner, soon, nextYear, undatedNew, undatedOld]);
    expect((await getOpenTodos(2)).map((todo) => todo.id)).toEqual([sooner, soon]);
  });

  test('each to-do carries its folder path, checklist and snippet', async () => {
    const top = await folder('Work');
    const sub = await folder('Launch', { parent_id: top });
    const content = '- [x] write\n  the plan\n- [ ] ship it';
    await item(sub, { kind: 'todo', title: 'Go', content, due_date: '2030-01-01' });
    const [todo] = await getOpenTodos();
    expect(todo).toMatchObject({
      project_name: 'Launch',
      project_path: 'Work/Launch',
      title: 'Go',
      snippet: content,
      first_item: 'write',
      checklist_items: [
        { text: 'write', checked: true },
        { text: 'ship it', checked: false },
      ],
      due_date: '2030-01-01',
    });
    expect(todo.updated_at).toEqual(expect.any(String));
  });
});

describe('getFolderDigest', () => {
  test('at most the limit of visible items of the subtree, newest first, and the total', async () => {
    const top = await folder('top');
    const sub = await folder('sub', { parent_id: top });
    const db = sql.database();
    const insert = db.prepare(
      "INSERT INTO project_items (project_id, kind, title, updated_at, hidden) VALUES (?, 'memo', ?, ?, ?)",
    );
    for (let n = 0; n < 200; n++) insert.run(n % 2 ? top : sub, `m${n}`, `2024-01-01 00:00:${String(n % 60).padStart(2, '0')}`, 0);
    insert.run(top, 'hidden', '2099-01-01 00:00:00', 1);
    await item(await folder('elsewhere'));

    const digest = await getFolderDigest(top);
    expect(digest!.total).toBe(200);
    expect(digest!.items).toHaveLength(120);
    expect(digest!.items.some((entry) => entry.title === 'hidden')).toBe(false);
    const first = digest!.items[0];
    expect(first).toMatchObject({ title: 'm179', kind: 'memo', completed: false, project_path: 'top' });
    expect((await getFolderDigest(top, 5))!.items.map((entry) => entry.title)).toEqual(['m179', 'm119', 'm59', 'm178', 'm118']);
    expect((await getFolderDigest(sub, 1))!.items[0].project_path).toBe('top/sub');
  });

  test('an unknown folder answers null', async () => {
    expect(await getFolderDigest(77)).toBeNull();
  });
});

describe('favourites and content', () => {
  test('visible favourites, most recently changed first, with a snippet and a to-do\'s first entry', async () => {
    const f = await folder('Home');
    const memo = await item(f, { favorite: true, content: 'x'.repeat(100) });
    const todo = await item(f, { kind: 'todo', favorite: true, content: '- [ ] buy milk' });
    await item(f, { favorite: true, hidden: true });
    await item(f, { favorite: false });
    setUpdated(memo, '2024-01-02 00:00:00');
    setUpdated(todo, '2024-01-01 00:00:00');
    expect(await getFavoriteItems()).toEqual([
      { id: memo, project_id: f, project_name: 'Home', kind: 'memo', title: 'card', snippet: 'x'.repeat(80) + '…', first_item: '' },
      { id: todo, project_id: f, project_name: 'Home', kind: 'todo', title: 'card', snippet: '- [ ] buy milk', first_item: 'buy milk' },
    ]);
  });

  test('getItemContent answers the body, or "" for a missing item', async () => {
    const id = await item(await folder('f'), { content: 'body' });
    expect(await getItemContent(id)).toBe('body');
    expect(await getItemContent(999)).toBe('');
  });
});
