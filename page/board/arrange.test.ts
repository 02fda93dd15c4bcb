import { describe, expect, test } from 'vitest';
import { arrangeTopOffset, byCreation, byTitle, descending, planArrangement, type CardComparator } from './arrange';

const card = (id: number, title: string, created_at: string | null) => ({ id, title, created_at });

describe('arrange orders', () => {
  const cards = [card(1, '다람쥐', '2024-03-01 10:00:00'), card(2, '가방', '2024-01-01 10:00:00'), card(3, '나무', '2024-03-01 10:00:00'), card(4, 'Zebra', null)];
  const ids = (compare: CardComparator) => [...cards].sort(compare).map((c) => c.id);

  test('by creation: oldest first, a missing time first of all, ties by id; descending reverses', () => {
    expect(ids(byCreation)).toEqual([4, 2, 1, 3]);
    expect(ids(descending(byCreation))).toEqual([3, 1, 2, 4]);
  });

  test('by title in Korean order (Hangul before Latin), ties by id', () => {
    expect(ids(byTitle)).toEqual([2, 3, 1, 4]);
    expect([card(9, '같음', null), card(5, '같음', null)].sort(byTitle).map((c) => c.id)).toEqual([5, 9]);
  });
});

describe('planArrangement', () => {
  const three = [1, 2, 3].map((id) => ({ id, w: 260, h: 90 }));

  test('packs into the visible region below the top bar, 20 in from its left', () => {
    // Packing width 585 − 40 = 545 (the second card stretches to 265); top offset (40 + 10) / 1 = 50.
    const plan = planArrangement(three, { x: 100, y: 50, width: 585, height: 600 }, arrangeTopOffset(40, 1));
    expect([...plan.values()]).toEqual([
      { x: 120, y: 100, w: 260, h: 90 },
      { x: 390, y: 100, w: 265, h: 90 },
      { x: 120, y: 200, w: 260, h: 90 },
    ]);
  });

  test('a narrow region still packs 260 wide, and the canvas bounds hold', () => {
    const plan = planArrangement(three, { x: 2900, y: 1950, width: 100, height: 100 }, 20);
    expect([...plan.values()]).toEqual([
      { x: 2740, y: 1910, w: 260, h: 90 },
      { x: 2740, y: 1910, w: 260, h: 90 },
      { x: 2740, y: 1910, w: 260, h: 90 },
    ]);
  });

  test.each([
    { bottom: null, zoom: 1, expected: 20 },
    { bottom: 5, zoom: 1, expected: 20 },
    { bottom: 40, zoom: 0.5, expected: 100 },
  ])('top offset below a bar ending at $bottom at zoom $zoom is $expected', ({ bottom, zoom, expected }) => {
    expect(arrangeTopOffset(bottom, zoom)).toBe(expected);
  });
});
