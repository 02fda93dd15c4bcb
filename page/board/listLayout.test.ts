import { describe, expect, test } from 'vitest';
import { cardAfterDeletion, listLayout, type ListMeasure } from './listLayout';

const measure = (w: number, h: number, topBarBottom: number | null = 40, corner = 0): ListMeasure => ({ w, h, sx: 0, sy: 0, topBarBottom, corner });

describe('full-screen list layout', () => {
  test.each([
    // The editor fills what the list, the margins and the panel leave.
    { name: 'a to-do reserves no panel space', w: 1400, panel: 'none', editorW: 1400 - 249 - 10, panelLeft: 249 + 1141 + 6 },
    { name: "a memo with the panel collapsed keeps the 6-pixel gap and room for the handle", w: 1400, panel: 'collapsed', editorW: 1400 - 249 - 22 - 10, panelLeft: 249 + 1119 + 6 },
    { name: 'an open panel takes 320 more', w: 1400, panel: 'open', editorW: 1400 - 249 - 326 - 10, panelLeft: 249 + 815 + 6 },
    { name: 'a narrow area still gives a to-do 360', w: 600, panel: 'none', editorW: 360, panelLeft: 249 + 360 + 6 },
  ] as const)('$name', ({ w, panel, editorW, panelLeft }) => {
    expect(listLayout(measure(w, 900), panel)).toMatchObject({ listLeft: 10, editorLeft: 249, editorW, panelLeft });
  });

  test('the list starts 8 below the top bar (50 without one); the height keeps a 10-pixel margin, at least 200', () => {
    expect(listLayout(measure(1400, 900, 40), 'none')).toMatchObject({ top: 48, height: 900 - 48 - 10 });
    expect(listLayout(measure(1400, 900, null), 'none')).toMatchObject({ top: 58 });
    expect(listLayout(measure(1400, 150), 'none').height).toBe(200);
  });

  test('under a floating button at the bottom the height ends above it; one lower than the margin changes nothing', () => {
    expect(listLayout(measure(1400, 900, 40, 61), 'none').height).toBe(900 - 48 - 61);
    expect(listLayout(measure(1400, 900, 40, 4), 'none').height).toBe(900 - 48 - 10);
  });

  test('the empty pane spans the editor area, at least 200', () => {
    expect(listLayout(measure(1400, 900), 'none').emptyW).toBe(1400 - 249 - 10);
    expect(listLayout(measure(300, 900), 'none').emptyW).toBe(200);
  });
});

describe('the card shown after a deletion', () => {
  test.each([
    { order: [3, 2, 1], id: 2, next: 1 },
    { order: [3, 2, 1], id: 1, next: 2 },
    { order: [3], id: 3, next: null },
    { order: [3, 2], id: 9, next: null },
  ])('deleting $id of $order shows $next', ({ order, id, next }) => {
    expect(cardAfterDeletion(order, id)).toBe(next);
  });
});
