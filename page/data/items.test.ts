import { beforeEach, describe, expect, test, vi } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import * as summaries from '../vault/folderSummary';
import * as vault from '../vault/export';
import {
  createProjectItem,
  deleteProjectItem,
  getProjectItem,
  getProjectItems,
  moveProjectItems,
  updateProjectItem,
  updateProjectItemPositions,
} from './items';

vi.mock('../vault/export', async (original) => (await import('../../tests/support/vaultSpies')).spyExports(await original()));
vi.mock('../vault/folderSummary', async () => (await import('../../tests/support/vaultSpies')).spySummaries());

const { shell, sql } = useSqlFacility();
beforeEach(() => vi.clearAllMocks());
const row = (id: number) =>
  sql.database().prepare('SELECT * FROM project_items WHERE id = ?').get(id) as Record<string, unknown> | undefined;
const link = (table: string, from: number, to: number) =>
  sql.database().prepare(`INSERT INTO ${table} (from_item_id, to_item_id) VALUES (?, ?)`).run(from, to);
/** Makes the stored times old, so that a change is visible in them. */
const age = (id: number) =>
  sql.database().prepare("UPDATE project_items SET updated_at = 'old', content_updated_at = 'old' WHERE id = ?").run(id);

describe('createProjectItem', () => {
  test('a new card: uid, both times equal, exported and its folder summarised', async () => {
    const f = await folder('f');
    const created = await createProjectItem(f, { kind: 'todo', title: 'T', content: '- [ ] a', start_date: null });
    expect(created).toMatchObject({ project_id: f, kind: 'todo', title: 'T', completed: false, search_card_count: 0 });
    expect(created.uid).toMatch(/^[0-9a-f]{16}$/);
    expect(row(created.id)!.content_updated_at).toBe(row(created.id)!.updated_at);
    expect(vault.exportItem).toHaveBeenCalledWith(created.id);
    expect(summaries.scheduleFolderSummary).toHaveBeenCalledWith(f);
  });

  test('a malformed date is refused before anything is stored', async () => {
    const f = await folder('f');
    await expect(createProjectItem(f, { kind: 'todo', title: 'T', due_date: '2027-13-01' })).rejects.toThrow(
      "마감일 '2027-13-01'은(는) 올바른 날짜가 아닙니다",
    );
    expect(sql.database().prepare('SELECT COUNT(*) AS n FROM project_items').get()).toEqual({ n: 0 });
  });

  test.each([
    ['takes the board position as the user position', { pos_x: 10, pos_y: 20 }, { user_pos_x: 10, user_pos_y: 20 }],
    ['without pos_y the user y stays empty', { pos_x: 10 }, { user_pos_x: 10, user_pos_y: null }],
    ['keeps a user position given', { pos_x: 10, pos_y: 20, user_pos_x: 1, user_pos_y: 2 }, { user_pos_x: 1, user_pos_y: 2 }],
    ['no position, no user position', {}, { user_pos_x: null, user_pos_y: null }],
  ])('%s', async (_name, fields, expected) => {
    const id = await item(await folder('f'), fields);
    expect(row(id)).toMatchObject(expected);
  });
});

describe('updateProjectItem', () => {
  test('hiding moves updated_at but not content_updated_at', async () => {
    const id = await item(await folder('f'));
    age(id);
    const updated = await updateProjectItem(id, { hidden: true });
    expect(updated.hidden).toBe(true);
    expect(row(id)).toMatchObject({ hidden: 1, content_updated_at: 'old' });
    expect(row(id)!.updated_at).not.toBe('old');
  });

  test('a new title moves both times, exports, and summarises the folder', async () => {
    const f = await folder('f');
    const id = await item(f);
    age(id);
    vi.clearAllMocks();
    await updateProjectItem(id, { title: 'new' });
    expect(row(id)!.content_updated_at).toBe(row(id)!.updated_at);
    expect(row(id)!.updated_at).not.toBe('old');
    expect(vault.exportItem).toHaveBeenCalledWith(id);
    expect(summaries.scheduleFolderSummary).toHaveBeenCalledWith(f);
  });

  test('a start date after the stored due date fails; with the due date cleared it passes', async () => {
    const id = await item(await folder('f'), { due_date: '2024-05-01' });
    await expect(updateProjectItem(id, { start_date: '2024-05-02' })).rejects.toThrow('start_date must not be after due_date');
    expect(row(id)!.start_date).toBeNull();
    const updated = await updateProjectItem(id, { start_date: '2024-05-02', due_date: null });
    expect(updated).toMatchObject({ start_date: '2024-05-02', due_date: null });
  });

  test.each([
    ['due_date', '202701-10-15', '마감일'],
    ['start_date', '2027-02-30', '시작일'],
    ['due_date', '', '마감일'],
  ] as const)('a %s of %j is refused and nothing is written', async (key, value, name) => {
    const id = await item(await folder('f'), { due_date: '2026-12-15' });
    age(id);
    vi.clearAllMocks();
    await expect(updateProjectItem(id, { title: 'new', [key]: value })).rejects.toThrow(`${name} '${value}'은(는) 올바른 날짜가 아닙니다`);
    expect(row(id)).toMatchObject({ title: 'card', due_date: '2026-12-15', updated_at: 'old' });
    expect(vault.exportItem).not.toHaveBeenCalled();
  });

  test('a date stored before, written back unchanged, does not stop the rest of the change', async () => {
    const id = await item(await folder('f'));
    sql.database().prepare("UPDATE project_items SET due_date = '202701-10-15' WHERE id = ?").run(id);
    expect(await updateProjectItem(id, { title: 'new', due_date: '202701-10-15' })).toMatchObject({ title: 'new' });
    expect((await updateProjectItem(id, { due_date: '2027-01-10' })).due_date).toBe('2027-01-10');
  });

  test('a null title is ignored: nothing is written or exported', async () => {
    const id = await item(await folder('f'), { title: 'keep' });
    age(id);
    vi.clearAllMocks();
    expect((await updateProjectItem(id, { title: null as unknown as string })).title).toBe('keep');
    expect(row(id)!.updated_at).toBe('old');
    expect(vault.exportItem).not.toHaveBeenCalled();
  });

  test('a key that is no column of the table is refused before any SQL is built from it', async () => {
    const id = await item(await folder('f'));
    const patch = { title: 'x', 'title = 1 WHERE 1 = 1; --': 'y' } as Record<string, unknown>;
    await expect(updateProjectItem(id, patch)).rejects.toThrow('no such column: title = 1 WHERE 1 = 1; --');
    expect(row(id)!.title).toBe('card');
  });
});

describe('updateProjectItemPositions', () => {
  test('moves the folder\'s own cards only, yet queues an export for every entry', async () => {
    const f = await folder('f');
    const g = await folder('g');
    const own = await item(f);
    const foreign = await item(g, { pos_x: 5, pos_y: 5 });
    age(own);
    vi.clearAllMocks();
    const result = await updateProjectItemPositions(f, [
      { item_id: own, pos_x: 1.5, pos_y: 2 },
      { item_id: foreign, pos_x: 9, pos_y: 9 },
    ]);
    expect(result).toEqual({ updated: 1 });
    expect(row(own)).toMatchObject({ pos_x: 1.5, pos_y: 2, user_pos_x: null, content_updated_at: 'old' });
    expect(row(foreign)).toMatchObject({ pos_x: 5, pos_y: 5 });
    expect(vi.mocked(vault.queueItemExport).mock.calls).toEqual([[own], [foreign]]);
    expect(summaries.scheduleFolderSummary).not.toHaveBeenCalled();
  });

  test('with the user flag the user position follows', async () => {
    const f = await folder('f');
    const id = await item(f);
    await updateProjectItemPositions(f, [{ item_id: id, pos_x: 30, pos_y: 40 }], true);
    expect(row(id)).toMatchObject({ pos_x: 30, pos_y: 40, user_pos_x: 30, user_pos_y: 40 });
  });
});

describe('updated_at never moves back', () => {
  // Writers whose statements take a time before they run; each row names the
  // write under test and how a card's own statement is told from the others.
  const writers: [string, (f: number, g: number, ids: number[]) => Promise<unknown>, string][] = [
    ['an arrange', (f, _g, ids) => updateProjectItemPositions(f, ids.map((id, i) => ({ item_id: id, pos_x: i * 10, pos_y: 0 }))), 'SET pos_x'],
    [
      'an arrange that sets the user position',
      (f, _g, ids) => updateProjectItemPositions(f, ids.map((id, i) => ({ item_id: id, pos_x: i * 10, pos_y: 0 })), true),
      'SET pos_x',
    ],
    ['a move to another folder', (_f, g, ids) => moveProjectItems(g, ids), 'SET project_id'],
    ['an edit', (_f, _g, ids) => Promise.all(ids.map((id) => updateProjectItem(id, { hidden: true }))), 'SET hidden'],
  ];

  /** The cards a statement's WHERE names: `id = ?` or `id IN (...)`. */
  const cardsOf = (query: string, values: unknown[]) => {
    const where = values.slice(query.slice(0, query.indexOf('WHERE')).split('?').length - 1);
    return (query.includes(' IN (') ? where : where.slice(0, 1)) as number[];
  };

  test.each(writers)('%s with a resize of each card run just before its own statement', async (_name, write, marker) => {
    const f = await folder('f');
    const g = await folder('g');
    const ids = [await item(f), await item(f), await item(f)];
    // A clock that moves on at every reading: each time taken is later than the one before.
    let clock = Date.UTC(2027, 1, 10, 9, 0, 0);
    const now = vi.spyOn(Date, 'now').mockImplementation(() => (clock += 7));
    // Any write that moves a card's time back fails the statement that made it.
    sql.database().exec(`CREATE TEMP TRIGGER no_going_back BEFORE UPDATE OF updated_at ON project_items
      WHEN julianday(NEW.updated_at) < julianday(OLD.updated_at)
      BEGIN SELECT RAISE(ABORT, 'updated_at moved back'); END`);
    const resized = new Map<number, string>();
    const execute = shell.handle('plugin:sql|execute', async (args, headers) => {
      const named = String(args.query).includes(marker) ? cardsOf(String(args.query), args.values as unknown[]) : [];
      for (const id of named.filter((id) => !resized.has(id))) {
        await updateProjectItem(id, { card_w: 320, card_h: 200 });
        resized.set(id, row(id)!.updated_at as string);
      }
      return execute!(args, headers);
    });
    try {
      await write(f, g, ids);
    } finally {
      shell.handle('plugin:sql|execute', execute!);
      now.mockRestore();
    }
    expect([...resized.keys()].sort()).toEqual([...ids].sort());
    for (const id of ids) {
      expect(row(id)).toMatchObject({ card_w: 320, card_h: 200 });
      expect(String(row(id)!.updated_at) >= resized.get(id)!).toBe(true);
    }
  });
});

describe('moveProjectItems', () => {
  test('moves a whole dependency chain, exports each in order, summarises both folders', async () => {
    const from = await folder('from');
    const to = await folder('to');
    const [a, b, c, loose] = [await item(from), await item(from), await item(from), await item(from)];
    link('project_item_deps', a, b);
    link('project_item_deps', b, c);
    vi.clearAllMocks();
    const result = await moveProjectItems(to, [b]);
    expect(result).toEqual({ moved_ids: [a, b, c], count: 3 });
    expect([a, b, c, loose].map((id) => row(id)!.project_id)).toEqual([to, to, to, from]);
    expect(vi.mocked(vault.exportItem).mock.calls).toEqual([[a], [b], [c]]);
    expect(vi.mocked(summaries.scheduleFolderSummary).mock.calls).toEqual([[to], [from]]);
  });

  test('a missing item stops the move before anything changes', async () => {
    const from = await folder('from');
    const to = await folder('to');
    const a = await item(from);
    await expect(moveProjectItems(to, [a, 404])).rejects.toThrow('Item 404 not found');
    expect(row(a)!.project_id).toBe(from);
  });

  test('no items moves nothing', async () => {
    expect(await moveProjectItems(await folder('to'), [])).toEqual({ moved_ids: [], count: 0 });
  });
});

describe('deleteProjectItem', () => {
  test('removes links and positions, re-exports the link targets and drops the files', async () => {
    const f = await folder('f');
    const g = await folder('g');
    const doomed = await item(f);
    const [x, y, source, dependent] = [await item(g), await item(g), await item(g), await item(f)];
    link('cross_project_links', doomed, x);
    link('cross_project_links', doomed, y);
    link('cross_project_links', source, doomed);
    link('project_item_deps', doomed, dependent);
    const db = sql.database();
    db.prepare('INSERT INTO cross_link_positions (project_id, item_id, pos_x, pos_y) VALUES (?, ?, 0, 0)').run(g, doomed);
    db.prepare("INSERT INTO project_item_search_cards (item_id, keyword) VALUES (?, 'k')").run(doomed);
    const uid = row(doomed)!.uid;
    vi.clearAllMocks();

    await deleteProjectItem(doomed);

    expect(row(doomed)).toBeUndefined();
    for (const table of ['cross_project_links', 'cross_link_positions', 'project_item_deps', 'project_item_search_cards']) {
      expect(db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get()).toEqual({ n: 0 });
    }
    expect(vi.mocked(vault.exportItem).mock.calls).toEqual([[x], [y]]);
    expect(vault.deleteItemFiles).toHaveBeenCalledWith(uid);
    expect(summaries.scheduleFolderSummary).toHaveBeenCalledWith(f);
  });

  test('a failed export of a target is logged and the deletion stands', async () => {
    const f = await folder('f');
    const doomed = await item(f);
    link('cross_project_links', doomed, await item(await folder('g')));
    vi.mocked(vault.exportItem).mockRejectedValueOnce(new Error('disk full'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await deleteProjectItem(doomed);
    expect(row(doomed)).toBeUndefined();
    expect(logged).toHaveBeenCalledOnce();
    expect(vault.deleteItemFiles).toHaveBeenCalled();
    logged.mockRestore();
  });
});

describe('reading items', () => {
  test('getProjectItem maps the row with its search card count', async () => {
    const id = await item(await folder('f'), { kind: 'todo', completed: true, favorite: true });
    sql.database().prepare("INSERT INTO project_item_search_cards (item_id) VALUES (?), (?)").run(id, id);
    expect(await getProjectItem(id)).toMatchObject({ id, completed: true, favorite: true, search_card_count: 2 });
  });

  test('getProjectItems: own items by order, links, and the linked cards of other folders', async () => {
    const f = await folder('f');
    const g = await folder('elsewhere');
    const second = await item(f, { sort_order: 2, hidden: true });
    const first = await item(f, { sort_order: 1 });
    const outsideA = await item(g, { kind: 'todo', title: 'A', completed: true });
    const outsideB = await item(g, { title: 'B' });
    const unrelated = await item(g);
    link('project_item_deps', first, second);
    link('cross_project_links', outsideB, first);
    link('cross_project_links', second, outsideA);
    link('cross_project_links', outsideA, unrelated);
    const db = sql.database();
    db.prepare('INSERT INTO cross_link_positions (project_id, item_id, pos_x, pos_y) VALUES (?, ?, 7, 8)').run(f, outsideB);
    db.prepare('INSERT INTO cross_link_positions (project_id, item_id, pos_x, pos_y) VALUES (?, ?, 1, 1)').run(g, first);

    const contents = await getProjectItems(f);

    expect(contents.items.map((i) => i.id)).toEqual([first, second]);
    expect(contents.count).toBe(2);
    expect(contents.deps).toEqual([{ id: expect.any(Number), from_item_id: first, to_item_id: second }]);
    expect(contents.cross_links.map((l) => [l.from_item_id, l.to_item_id])).toEqual([
      [outsideB, first],
      [second, outsideA],
    ]);
    expect(contents.external_items).toEqual([
      { id: outsideB, uid: expect.any(String), project_id: g, project_name: 'elsewhere', kind: 'memo', title: 'B', content: '', completed: false },
      { id: outsideA, uid: expect.any(String), project_id: g, project_name: 'elsewhere', kind: 'todo', title: 'A', content: '', completed: true },
    ]);
    expect(contents.cross_positions).toEqual([{ item_id: outsideB, pos_x: 7, pos_y: 8 }]);
  });

  test('getProjectItems reads each record exactly as getProjectItem does, summary and search cards included', async () => {
    const f = await folder('f');
    const ids = [
      await item(f, { kind: 'todo', content: '- [x] a', completed: true, due_date: '2024-05-01', pos_x: 10, pos_y: 20 }),
      await item(f, { title: 'memo', content: '## head', favorite: true, hidden: true, card_w: 300, editor_h: 600 }),
    ];
    const db = sql.database();
    db.prepare("UPDATE project_items SET summary = 'a long summary' WHERE id = ?").run(ids[0]);
    db.prepare('INSERT INTO project_item_search_cards (item_id) VALUES (?), (?)').run(ids[1], ids[1]);

    const { items } = await getProjectItems(f);

    expect(items).toEqual(await Promise.all(ids.map((id) => getProjectItem(id))));
    expect(items[1]!.search_card_count).toBe(2);
  });

  test('getProjectItems keeps texts and numbers exact, and orders by sort_order, then id', async () => {
    const f = await folder('f');
    const texts = ['"인용" \\ 역슬래시\n새 줄\t탭', '😀 </script> \u2028 {"json": [1]}', ''];
    const ids = [
      await item(f, { sort_order: 5, title: texts[0], content: texts[1], pos_x: 12.5, pos_y: -3 }),
      await item(f, { sort_order: 1, title: texts[2], content: texts[0], start_date: '2024-01-02' }),
      await item(f, { sort_order: 1, title: texts[1], content: texts[2] }),
    ];

    const { items } = await getProjectItems(f);

    expect(items.map((i) => i.id)).toEqual([ids[1], ids[2], ids[0]]);
    expect(items).toEqual(await Promise.all([ids[1], ids[2], ids[0]].map((id) => getProjectItem(id!))));
    expect(items[2]).toMatchObject({ title: texts[0], content: texts[1], pos_x: 12.5, pos_y: -3 });
  });

  test('an empty folder has no items', async () => {
    expect(await getProjectItems(await folder('empty'))).toMatchObject({ items: [], deps: [], count: 0 });
  });

  test('an unknown folder fails with its not-found message', async () => {
    await expect(getProjectItems(404)).rejects.toThrow('Project 404 not found');
  });

  test('a folder without cross links has no external cards', async () => {
    const f = await folder('f');
    await item(f);
    expect(await getProjectItems(f)).toMatchObject({ cross_links: [], external_items: [], cross_positions: [], count: 1 });
  });
});
