import { describe, expect, test } from 'vitest';
import { cullCards, cullingRect, edgeMayShow, regionRect } from './culling';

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
    expect([...cullCards(rects, cullingRect(region))]).toEqual([1, 3]);
    // On opening, only the view itself counts.
    expect([...cullCards(rects, regionRect(region))]).toEqual([1]);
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
