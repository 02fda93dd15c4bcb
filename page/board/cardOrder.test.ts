import { describe, expect, test } from 'vitest';
import { makeItem } from '../../tests/support/itemRecord';
import type { ItemPlacement } from '../data/dataApi';
import { cardAccents, fallbackAccent, nextListOrder, ORDER_COLUMNS_OF, sortCards, type SortableRecord } from './cardOrder';
import { placeholderItem } from './itemLoads';

const rec = (id: number, title: string, created_at: string | null, updated_at: string | null = null): SortableRecord => ({
  id,
  title,
  created_at,
  updated_at,
});

const cards = [
  rec(1, '나', '2024-01-02', '2024-05-01'),
  rec(2, '가', '2024-01-03', null),
  rec(3, '다', '2024-01-02', '2024-02-01'),
  rec(4, '가', null, null),
];

describe('sortCards', () => {
  test.each([
    { key: 'created' as const, expected: [2, 3, 1, 4] },
    { key: 'updated' as const, expected: [1, 3, 2, 4] },
    { key: 'title' as const, expected: [4, 2, 1, 3] },
  ])('by $key', ({ key, expected }) => {
    expect(sortCards(cards, key).map((c) => c.id)).toEqual(expected);
  });
});

// Cards still to be read are coloured from their placement: it must carry what their order needs.
test.each(['created', 'updated', 'title'] as const)('cards made of placements with the columns of "%s" sort as the whole records do', (key) => {
  const records = cards.map((card) => makeItem({ ...card }));
  const placeholders = records.map((record) => {
    const placement: ItemPlacement = { id: record.id, kind: 'memo', hidden: false, sort_order: 0, pos_x: null, pos_y: null, card_w: null, card_h: null };
    for (const column of ORDER_COLUMNS_OF[key]) Object.assign(placement, { [column]: record[column] });
    return placeholderItem(placement, 1);
  });
  expect(sortCards(placeholders, key).map((c) => c.id)).toEqual(sortCards(records, key).map((c) => c.id));
});

describe('nextListOrder', () => {
  test('while an editor is open the order holds: gone cards drop out, new ones go in front', () => {
    const first = nextListOrder(null, cards, 'updated', true);
    expect(first.ids).toEqual([1, 3, 2, 4]);
    // Card 2 is saved (now the newest), card 3 is hidden, card 5 is new.
    const edited = [cards[0]!, rec(2, '가', '2024-01-03', '2024-09-09'), cards[3]!, rec(5, '마', '2024-06-01')];
    expect(nextListOrder(first, edited, 'updated', true).ids).toEqual([5, 1, 2, 4]);
    // With every editor closed it is computed afresh.
    expect(nextListOrder(first, edited, 'updated', false).ids).toEqual([2, 5, 1, 4]);
  });

  test('a changed key recomputes even with an editor open', () => {
    const first = nextListOrder(null, cards, 'updated', true);
    expect(nextListOrder(first, cards, 'title', true).ids).toEqual([4, 2, 1, 3]);
  });

  test('an unchanged order keeps its identity', () => {
    const first = nextListOrder(null, cards, 'created', false);
    expect(nextListOrder(first, [...cards], 'created', false)).toBe(first);
  });
});

test('accents run through the ten folder colours in list order', () => {
  const accents = cardAccents(Array.from({ length: 12 }, (_, i) => 100 + i));
  expect(accents.get(100)).toBe('var(--folder-color-0)');
  expect(accents.get(109)).toBe('var(--folder-color-9)');
  expect(accents.get(110)).toBe('var(--folder-color-0)');
  expect(fallbackAccent(null)).toBe('var(--accent-blue)');
  expect(fallbackAccent('var(--folder-color-3)')).toBe('var(--folder-color-3)');
});
