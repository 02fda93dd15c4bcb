import { describe, expect, test } from 'vitest';
import { packRectangles, type PackItem } from './packRectangles';

const cards = (...sizes: [number, number][]): PackItem[] => sizes.map(([w, h], i) => ({ id: i + 1, w, h }));
const FLEX = { flex: 5, minW: 260, minH: 90 };

describe('packRectangles', () => {
  test.each([
    {
      name: 'the second card stretches by a leftover within the flex',
      items: cards([260, 90], [260, 90], [260, 90]),
      width: 545,
      expected: [
        [0, 0, 260, 90],
        [270, 0, 265, 90],
        [0, 100, 260, 90],
      ],
    },
    {
      name: 'a leftover of −5 does not stretch',
      items: cards([260, 90], [260, 90], [260, 90]),
      width: 535,
      expected: [
        [0, 0, 260, 90],
        [270, 0, 260, 90],
        [0, 100, 260, 90],
      ],
    },
    {
      name: 'a short card fills the space beside a tall one',
      items: cards([300, 200], [260, 90], [260, 90]),
      width: 580,
      expected: [
        [0, 0, 300, 200],
        [310, 0, 260, 90],
        [310, 100, 260, 90],
      ],
    },
    {
      name: 'a card wider than the strip is narrowed to it',
      items: cards([900, 90], [260, 90]),
      width: 500,
      expected: [
        [0, 0, 500, 90],
        [0, 100, 260, 90],
      ],
    },
    {
      name: 'a free space up to 5 narrower than the card still takes it, narrowed',
      // Beside the first card 260 are left; the second card is 265 wide.
      items: cards([260, 90], [265, 90]),
      width: 530,
      expected: [
        [0, 0, 260, 90],
        [270, 0, 260, 90],
      ],
    },
    {
      name: 'a hole up to 5 lower than the card still takes it, shortened',
      // The 500-wide card leaves a hole of 95 under the first card (y 110..205).
      items: cards([300, 100], [200, 195], [500, 90], [300, 98]),
      width: 510,
      options: { flex: 5 },
      expected: [
        [0, 0, 300, 100],
        [310, 0, 200, 195],
        [0, 205, 500, 90],
        [0, 110, 300, 95],
      ],
    },
    {
      name: 'a card a little lower than a hole stretches to fill it',
      items: cards([300, 100], [200, 195], [500, 90], [300, 82]),
      width: 510,
      options: { flex: 5 },
      expected: [
        [0, 0, 300, 100],
        [310, 0, 200, 195],
        [0, 205, 500, 90],
        [0, 110, 300, 85],
      ],
    },
  ])('$name', ({ items, width, options = FLEX, expected }) => {
    const placed = packRectangles(items, width, 10, options);
    expect(items.map((item) => Object.values(placed.get(item.id)!))).toEqual(expected);
  });

  test('of two free spaces at the same height the left one is taken', () => {
    // After a tall middle card, spaces open at y = 100 on both sides; the left one wins.
    const placed = packRectangles(cards([100, 90], [100, 300], [100, 90], [100, 90]), 330, 10);
    expect(placed.get(4)).toEqual({ x: 0, y: 100, w: 100, h: 90 });
  });

  test('without any fitting space a card goes below everything, at the left edge', () => {
    const placed = packRectangles(cards([200, 90], [200, 90]), 300, 10);
    expect(placed.get(2)).toEqual({ x: 0, y: 100, w: 200, h: 90 });
  });

  // A card that fills a space narrowed or shortened may touch its neighbour (no gap), never overlap it.
  test('many cards never overlap and stay inside the strip', () => {
    const items = Array.from({ length: 60 }, (_, i) => ({ id: i, w: 260 + ((i * 37) % 120), h: 90 + ((i * 53) % 150) }));
    const placed = [...packRectangles(items, 1200, 10, FLEX).values()];
    for (const [i, a] of placed.entries()) {
      expect(a.x + a.w).toBeLessThanOrEqual(1200);
      for (const b of placed.slice(i + 1)) {
        const apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        expect(apart).toBe(true);
      }
    }
  });
});
