import { describe, expect, test } from 'vitest';
import {
  anchoredScroll,
  cardPosition,
  cardSize,
  centeredScroll,
  clampEditorRect,
  dragPosition,
  edgePath,
  editorOpenSize,
  externalCardPosition,
  layOutCards,
  newCardPoint,
  resizedCard,
  resizedEditor,
  stepZoom,
  storedCardSize,
  storedEditorSize,
  visibleRegion,
} from './geometry';

const record = (fields: Partial<{ pos_x: number; pos_y: number; card_w: number; card_h: number }> = {}) => ({
  pos_x: null,
  pos_y: null,
  card_w: null,
  card_h: null,
  ...fields,
});

describe('layOutCards', () => {
  const card = (id: number, fields: Parameters<typeof record>[0] = {}) => ({ id, ...record(fields) });
  const FIRST = [card(1, { pos_x: 100, pos_y: 100 }), card(2), card(3, { pos_x: 900, pos_y: 50, card_w: 400 }), card(4)];
  const NO_POINTS = new Map<number, { x: number; y: number }>();
  const NO_SIZES = new Map<number, { w: number; h: number }>();

  // Incremental equals from-scratch: whatever came before, the layout is the one made afresh.
  test.each([
    { name: 'nothing moved (a record read in place of a placeholder)', next: FIRST.map((c) => ({ ...c })), points: NO_POINTS, sizes: NO_SIZES, same: true },
    { name: 'one card moved', next: [FIRST[0]!, FIRST[1]!, { ...FIRST[2]!, pos_x: 950 }, FIRST[3]!], points: NO_POINTS, sizes: NO_SIZES, same: false },
    { name: 'a card hidden: the later slots move up', next: [FIRST[0]!, FIRST[2]!, FIRST[3]!], points: NO_POINTS, sizes: NO_SIZES, same: false },
    { name: 'a local position', next: FIRST, points: new Map([[2, { x: 5, y: 5 }]]), sizes: NO_SIZES, same: false },
    { name: 'a local size', next: FIRST, points: NO_POINTS, sizes: new Map([[4, { w: 300, h: 95 }]]), same: false },
    { name: 'the same cards in another order', next: [FIRST[2]!, FIRST[0]!, FIRST[1]!, FIRST[3]!], points: NO_POINTS, sizes: NO_SIZES, same: false },
  ])('$name: the same as made afresh', ({ next, points, sizes, same }) => {
    const before = layOutCards(FIRST, NO_POINTS, NO_SIZES);
    const after = layOutCards(next, points, sizes, before);
    const fresh = layOutCards(next, points, sizes);
    expect([...after]).toEqual([...fresh]);
    expect(after === before).toBe(same);
    // Cards that kept their place keep their rectangle.
    for (const [id, rect] of after) if (before.get(id) && JSON.stringify(before.get(id)) === JSON.stringify(rect)) expect(rect).toBe(before.get(id));
  });
});

describe('card position and size', () => {
  test.each([
    { index: 0, expected: { x: 40, y: 40 } },
    { index: 2, expected: { x: 760, y: 40 } },
    { index: 3, expected: { x: 40, y: 200 } },
    { index: 7, expected: { x: 400, y: 360 } },
  ])('a card without a position stands in slot $index', ({ index, expected }) => {
    expect(cardPosition(record(), index)).toEqual(expected);
  });

  test('a stored position wins over the slot only when both halves are set; a local one wins over both', () => {
    expect(cardPosition(record({ pos_x: 500, pos_y: 600 }), 4)).toEqual({ x: 500, y: 600 });
    expect(cardPosition(record({ pos_x: 500 }), 4)).toEqual({ x: 400, y: 200 });
    expect(cardPosition(record({ pos_x: 500, pos_y: 600 }), 4, { x: 1, y: 2 })).toEqual({ x: 1, y: 2 });
  });

  test.each([
    { stored: {}, expected: { w: 260, h: 90 } },
    { stored: { card_w: 100, card_h: 20 }, expected: { w: 260, h: 90 } },
    { stored: { card_w: 400, card_h: 300 }, expected: { w: 400, h: 300 } },
    { stored: { card_w: 5000, card_h: 9000 }, expected: { w: 3000, h: 2000 } },
  ])('stored size $stored shows as $expected', ({ stored, expected }) => {
    expect(cardSize(record(stored))).toEqual(expected);
  });

  test('sizes equal to the defaults are stored as null, others rounded', () => {
    expect(storedCardSize({ w: 260, h: 90 })).toEqual({ card_w: null, card_h: null });
    expect(storedCardSize({ w: 300.4, h: 90 })).toEqual({ card_w: 300, card_h: null });
    expect(storedEditorSize({ w: 448, h: 600.6 })).toEqual({ editor_w: null, editor_h: 601 });
    expect(editorOpenSize({ editor_w: null, editor_h: 300 })).toEqual({ w: 448, h: 504 });
    expect(editorOpenSize({ editor_w: 700, editor_h: 800 })).toEqual({ w: 700, h: 800 });
  });
});

describe('dragging and resizing', () => {
  test.each([
    { to: { x: 2900, y: 100 }, expected: { x: 2740, y: 100 }, why: 'clamped to the right edge' },
    { to: { x: -30, y: 1999 }, expected: { x: 0, y: 1910 }, why: 'clamped to the left and bottom' },
    { to: { x: 122, y: 123 }, expected: { x: 120, y: 125 }, why: 'snapped to multiples of 5' },
  ])('a card dragged to $to is $why', ({ to, expected }) => {
    expect(dragPosition(to, { w: 260, h: 90 })).toEqual(expected);
  });

  test('a card resize follows the pointer at the zoom, on the grid, within the canvas', () => {
    expect(resizedCard({ w: 260, h: 90 }, 52, 12, 0.5)).toEqual({ w: 365, h: 115 });
    expect(resizedCard({ w: 260, h: 90 }, -100, -100, 1)).toEqual({ w: 260, h: 90 });
    expect(resizedCard({ w: 2900, h: 90 }, 500, 0, 1)).toEqual({ w: 3000, h: 90 });
  });

  test('an editor resize is in screen pixels without a grid, not below the minimum', () => {
    expect(resizedEditor({ w: 448, h: 504 }, 31.6, 2)).toEqual({ w: 480, h: 506 });
    expect(resizedEditor({ w: 500, h: 600 }, -200, -200)).toEqual({ w: 448, h: 504 });
  });
});

describe('edgePath', () => {
  test('runs a 12-pixel stub out, a curve, and a 12-pixel stub in', () => {
    expect(edgePath(100, 50, 400, 250)).toBe('M 100 50 L 112 50 C 250 50 250 250 388 250 L 400 250');
  });

  test('points 10 pixels apart still bow out by at least 40', () => {
    expect(edgePath(100, 50, 110, 50)).toBe('M 100 50 L 112 50 C 152 50 58 50 98 50 L 110 50');
  });

  test('a large vertical distance sets the bow', () => {
    // c = max(40, |388 − 112| × 0.5 = 138, 1000 × 0.4 = 400) = 400.
    expect(edgePath(100, 0, 400, 1000)).toBe('M 100 0 L 112 0 C 512 0 -12 1000 388 1000 L 400 1000');
  });
});

describe('editor placement', () => {
  const visible = { x: 100, y: 50, width: 1000, height: 700 };

  test.each([
    { at: { x: 500, y: 200 }, zoom: 1, expected: { x: 500, y: 200 }, why: 'inside the region it stays' },
    { at: { x: 900, y: 600 }, zoom: 1, expected: { x: 644, y: 238 }, why: 'past the right and bottom it is pulled in by 8' },
    { at: { x: 0, y: 0 }, zoom: 1, expected: { x: 108, y: 58 }, why: 'left of the region it is pushed in by 8' },
    // At zoom 0.5 the editor covers 896 × 1008 canvas units and the margin is 16.
    { at: { x: 500, y: 300 }, zoom: 0.5, expected: { x: 188, y: 66 }, why: 'zoomed out it covers more canvas' },
  ])('$why', ({ at, zoom, expected }) => {
    expect(clampEditorRect(at, { w: 448, h: 504 }, zoom, visible)).toEqual(expected);
  });

  test.each([
    { clear: 61, zoom: 1, height: 700, y: 50 + 700 - 504 - 61, why: 'a floating button over the bottom keeps the editor above it' },
    { clear: 61, zoom: 0.5, height: 1400, y: 50 + 1400 - 1008 - 122, why: 'its screen pixels count at the zoom' },
    { clear: 3, zoom: 1, height: 700, y: 50 + 700 - 504 - 8, why: 'one lower than the margin changes nothing' },
  ])('$why', ({ clear, zoom, height, y }) => {
    expect(clampEditorRect({ x: 500, y: 900 }, { w: 448, h: 504 }, zoom, { ...visible, height }, clear).y).toBe(y);
  });

  test('in a region smaller than the editor the top-left margin wins', () => {
    expect(clampEditorRect({ x: 500, y: 500 }, { w: 448, h: 504 }, 1, { x: 0, y: 0, width: 300, height: 300 })).toEqual({
      x: 8,
      y: 8,
    });
  });

  test('the canvas bounds hold last', () => {
    expect(clampEditorRect({ x: 2900, y: 1900 }, { w: 448, h: 504 }, 1, { x: 2600, y: 1600, width: 2000, height: 2000 })).toEqual({
      x: 2552,
      y: 1496,
    });
  });
});

describe('scrolling and zoom', () => {
  test('the visible region is the scroll area in canvas units, or the whole canvas without one', () => {
    expect(visibleRegion({ scrollLeft: 100, scrollTop: 40, clientWidth: 800, clientHeight: 600 }, 0.5)).toEqual({
      x: 200,
      y: 80,
      width: 1600,
      height: 1200,
    });
    expect(visibleRegion(null, 2)).toEqual({ x: 0, y: 0, width: 3000, height: 2000 });
  });

  test('a new card is centred on the top-left quarter of the visible region, inside the canvas', () => {
    expect(newCardPoint({ x: 0, y: 0, width: 1200, height: 800 })).toEqual({ x: 170, y: 155 });
    expect(newCardPoint({ x: 2900, y: 1950, width: 1200, height: 800 })).toEqual({ x: 2740, y: 1910 });
  });

  test('centring a card scrolls its middle to the middle, never below 0', () => {
    expect(centeredScroll({ x: 1000, y: 600, w: 260, h: 90 }, 1, { width: 800, height: 600 })).toEqual({ x: 730, y: 345 });
    expect(centeredScroll({ x: 10, y: 10, w: 260, h: 90 }, 1, { width: 800, height: 600 })).toEqual({ x: 0, y: 0 });
  });

  test.each([
    { zoom: 1, direction: 1 as const, expected: 1.1 },
    { zoom: 1.5, direction: 1 as const, expected: 1.5 },
    { zoom: 0.5, direction: -1 as const, expected: 0.5 },
    { zoom: 0.7, direction: -1 as const, expected: 0.6 },
    { zoom: 1.2, direction: 1 as const, expected: 1.3 },
  ])('a step $direction from $zoom gives $expected', ({ zoom, direction, expected }) => {
    expect(stepZoom(zoom, direction)).toBe(expected);
  });

  test('ten steps up and ten down read 50% to 150% in tens', () => {
    const seen: number[] = [];
    let zoom = 0.5;
    for (let i = 0; i < 12; i++) {
      seen.push(Math.round(zoom * 100));
      zoom = stepZoom(zoom, 1);
    }
    expect(seen).toEqual([50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 150]);
  });

  test('zooming at an anchor keeps the canvas point under it still', () => {
    const oldScroll = 300;
    const anchor = 250;
    const canvasPoint = (oldScroll + anchor) / 1;
    const newScroll = anchoredScroll(oldScroll, anchor, 1, 1.1);
    expect((newScroll + anchor) / 1.1).toBeCloseTo(canvasPoint, 9);
  });
});

describe('externalCardPosition', () => {
  const links = [
    { from_item_id: 7, to_item_id: 1 },
    { from_item_id: 2, to_item_id: 7 },
  ];
  const visible = new Map([
    [1, { x: 100, y: 200 }],
    [2, { x: 2800, y: 1990 }],
  ]);

  test('a stored position wins', () => {
    expect(externalCardPosition(7, { x: 5, y: 6 }, links, (id) => visible.get(id))).toEqual({ x: 5, y: 6 });
  });

  test('without one it stands right of the card its first link reaches, inside the canvas', () => {
    expect(externalCardPosition(7, undefined, links, (id) => visible.get(id))).toEqual({ x: 420, y: 240 });
    expect(externalCardPosition(7, undefined, [links[1]!], (id) => visible.get(id))).toEqual({ x: 2740, y: 1910 });
  });

  test('when the first link leads to no visible card it stands at (100, 100)', () => {
    expect(externalCardPosition(7, undefined, links, (id) => (id === 2 ? visible.get(2) : undefined))).toEqual({ x: 100, y: 100 });
  });
});
