import { describe, expect, test } from 'vitest';
import { cullCards, cullingRect, edgeMayShow, indexRects, regionRect } from './culling';
import { rectsOverlap, type Rect } from './geometry';

describe('culling', () => {
  const region = { x: 1000, y: 500, width: 800, height: 400 };

  test('the culling rectangle is the region grown by a quarter of its size, at least 200', () => {
    expect(cullingRect(region)).toEqual({ x: 800, y: 300, w: 1200, h: 800 });
    expect(cullingRect({ x: 0, y: 0, width: 3000, height: 2000 })).toEqual({ x: -750, y: -500, w: 4500, h: 3000 });
  });

  test('cards meeting the rectangle are drawn, the rest are not', () => {
    const rects = new Map([
      [1, { x: 1200, y: 600, w: 260, h: 90 }],
      [2, { x: 540, y: 100, w: 260, h: 90 }], // ends at 800: touching is not meeting
      [3, { x: 1990, y: 1090, w: 260, h: 90 }],
      [4, { x: 2500, y: 100, w: 260, h: 90 }],
    ]);
    const index = indexRects(rects);
    expect([...cullCards(index, cullingRect(region))]).toEqual([1, 3]);
    // On opening, only the view itself counts.
    expect([...cullCards(index, regionRect(region))]).toEqual([1]);
  });

  test("the index finds what a look at every card finds, in the layout's order, also for cards beyond the canvas", () => {
    // Sizes from small to long and wide, spread over and past the canvas; a fixed sequence, not random.
    const rects = new Map<number, Rect>();
    for (let id = 1; id <= 400; id++) {
      rects.set(id, { x: ((id * 397) % 3600) - 300, y: ((id * 211) % 2600) - 300, w: 260 + ((id * 53) % 900), h: 90 + ((id * 31) % 700) });
    }
    rects.set(401, { x: 40, y: 40 + 700 * 160, w: 260, h: 90 }); // a default slot far below the canvas
    const index = indexRects(rects);
    const areas = [regionRect(region), cullingRect(region), { x: -500, y: -500, w: 400, h: 400 }, { x: 0, y: 2000, w: 3000, h: 200000 }, { x: 2990, y: 0, w: 10, h: 2000 }];
    for (const area of areas) {
      const everyCard = [...rects].filter(([, rect]) => rectsOverlap(rect, area)).map(([id]) => id);
      expect([...cullCards(index, area)]).toEqual(everyCard);
    }
  });

  test.each([
    { name: 'an edge inside the area', from: { x: 700, y: 300 }, to: { x: 900, y: 400 }, shows: true },
    { name: 'an edge whose ends lie left of the area but whose curve bows into it', from: { x: 500, y: 300 }, to: { x: 300, y: 300 }, shows: true },
    { name: 'an edge far above the area', from: { x: 700, y: 10 }, to: { x: 900, y: 100 }, shows: false },
    { name: 'a level edge crossing the whole area', from: { x: 0, y: 700 }, to: { x: 2900, y: 700 }, shows: true },
  ])('$name: $shows', ({ from, to, shows }) => {
    expect(edgeMayShow(from, to, { x: 600, y: 200, w: 1600, h: 1000 })).toBe(shows);
  });
});
