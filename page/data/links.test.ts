import { beforeEach, describe, expect, test, vi } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import * as vault from '../vault/export';
import { addCrossLink, addProjectDep, removeCrossLink, removeProjectDep, upsertCrossLinkPosition } from './links';
import { deleteItemSearchCard, getItemSearchCards, saveItemSearchCards } from './searchCards';

vi.mock('../vault/export', async (original) => (await import('../../tests/support/vaultSpies')).spyExports(await original()));
vi.mock('../vault/folderSummary', async () => (await import('../../tests/support/vaultSpies')).spySummaries());

const { sql } = useSqlFacility();
beforeEach(() => vi.clearAllMocks());
const rows = (query: string, ...values: unknown[]) => sql.database().prepare(query).all(...values);

describe('dependencies', () => {
  test('an edge runs from the dependency to the item, whose file is exported', async () => {
    const f = await folder('f');
    const [item1, dependency] = [await item(f), await item(f)];
    const dep = await addProjectDep(item1, dependency);
    expect(dep).toEqual({ id: expect.any(Number), from_item_id: dependency, to_item_id: item1 });
    expect(dep.id).toBeGreaterThan(0);
    expect(rows('SELECT from_item_id, to_item_id FROM project_item_deps')).toEqual([
      { from_item_id: dependency, to_item_id: item1 },
    ]);
    expect(vault.exportItem).toHaveBeenCalledWith(item1);
  });

  test('with x→y→z, x depending on z is a cycle; z on x is accepted once', async () => {
    const f = await folder('f');
    const [x, y, z] = [await item(f), await item(f), await item(f)];
    await addProjectDep(y, x);
    await addProjectDep(z, y);
    await expect(addProjectDep(x, z)).rejects.toThrow('Dependency would create a cycle');
    await expect(addProjectDep(x, y)).rejects.toThrow('Dependency would create a cycle');
    await addProjectDep(z, x);
    await expect(addProjectDep(z, x)).rejects.toThrow('Dependency already exists');
    expect(rows('SELECT * FROM project_item_deps')).toHaveLength(3);
  });

  test('removing exports the item and leaves other edges', async () => {
    const f = await folder('f');
    const [a, b, c] = [await item(f), await item(f), await item(f)];
    await addProjectDep(b, a);
    await addProjectDep(c, a);
    vi.clearAllMocks();
    await removeProjectDep(b, a);
    expect(rows('SELECT from_item_id, to_item_id FROM project_item_deps')).toEqual([{ from_item_id: a, to_item_id: c }]);
    expect(vault.exportItem).toHaveBeenCalledWith(b);
  });
});

describe('cross links', () => {
  test('either direction is its own link; the target is exported', async () => {
    const a = await item(await folder('f'));
    const b = await item(await folder('g'));
    expect(await addCrossLink(a, b)).toMatchObject({ from_item_id: a, to_item_id: b });
    expect(await addCrossLink(b, a)).toMatchObject({ from_item_id: b, to_item_id: a });
    expect(vi.mocked(vault.exportItem).mock.calls.slice(-2)).toEqual([[b], [a]]);
  });

  test('removing the last link of a card drops its drawn positions on every board', async () => {
    const f = await folder('f');
    const g = await folder('g');
    const h = await folder('h');
    const [a, b, c] = [await item(f), await item(g), await item(h)];
    await addCrossLink(a, b);
    await addCrossLink(c, a);
    await upsertCrossLinkPosition(g, a, 10, 20);
    await upsertCrossLinkPosition(h, a, 30, 40);
    await upsertCrossLinkPosition(f, b, 50, 60);

    await removeCrossLink(a, b);
    // a is still linked from c; b is linked to nothing any more.
    expect(rows('SELECT project_id, item_id FROM cross_link_positions ORDER BY project_id')).toEqual([
      { project_id: g, item_id: a },
      { project_id: h, item_id: a },
    ]);
    await removeCrossLink(c, a);
    expect(rows('SELECT * FROM cross_link_positions')).toEqual([]);
    expect(vault.exportItem).toHaveBeenLastCalledWith(a);
  });

  test('a drawn position is inserted once and then updated in place', async () => {
    const f = await folder('f');
    const a = await item(await folder('g'));
    vi.clearAllMocks();
    await upsertCrossLinkPosition(f, a, 1, 2);
    await upsertCrossLinkPosition(f, a, 3, 4);
    expect(rows('SELECT project_id, item_id, pos_x, pos_y FROM cross_link_positions')).toEqual([
      { project_id: f, item_id: a, pos_x: 3, pos_y: 4 },
    ]);
    expect(vault.exportItem).not.toHaveBeenCalled();
  });
});

describe('search cards', () => {
  const card = (keyword: string) => ({ keyword, title: `<b>${keyword}</b>`, summary: 's', query: 'q', sources: [{ title: 't', url: 'https://x' }] });

  test('saving appends; the cards come back oldest first, as plain text', async () => {
    const id = await item(await folder('f'));
    await saveItemSearchCards(id, [card('a'), card('b')]);
    const { cards, count } = await saveItemSearchCards(id, [card('a'), { ...card('c'), sources: undefined }]);
    expect(count).toBe(4);
    expect(cards.map((c) => c.keyword)).toEqual(['a', 'b', 'a', 'c']);
    expect(cards.map((c) => c.id)).toEqual([...cards.map((c) => c.id)].sort((x, y) => x - y));
    expect(cards[0]).toMatchObject({ title: 'a', sources: [{ title: 't', url: 'https://x' }] });
    expect(cards[3].sources).toEqual([]);
    expect(vault.exportSearchCards).toHaveBeenCalledTimes(2);
    expect(await getItemSearchCards(id)).toEqual({ cards, count: 4 });
  });

  test('an unknown item has no cards', async () => {
    expect(await getItemSearchCards(12345)).toEqual({ cards: [], count: 0 });
  });

  test('deleting one card exports the rest', async () => {
    const id = await item(await folder('f'));
    const { cards } = await saveItemSearchCards(id, [card('a'), card('b')]);
    vi.clearAllMocks();
    await deleteItemSearchCard(id, cards[0].id);
    expect((await getItemSearchCards(id)).cards.map((c) => c.keyword)).toEqual(['b']);
    expect(vault.exportSearchCards).toHaveBeenCalledWith(id);
  });
});
