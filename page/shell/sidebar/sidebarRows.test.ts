// What the sidebar draws of a long folder tree: the rows meeting the sight,
// each where the whole list would put it, gaps in place of the rest, pinned
// rows wherever they are; where a row lies for the arrow keys' scrolling.
import { describe, expect, test } from 'vitest';
import { buildFolderTree, type FolderNode } from '../../board/folderTree';
import { blockHeights, DIVIDER_H, END_ZONE_H, LIST_PAD_TOP, nearestScroll, OVERSCAN, planSidebar, ROW_H, rowTop, sightOf, type SidebarPart, type Sight } from './sidebarRows';

const f = (id: number, parent_id: number | null = null, status = 'active'): FolderNode => ({ id, parent_id, status });

/** 40 roots; roots 2 and 5 hold 30 children each, and child 203 holds 10 more; two archived folders at the end. */
function bigTree() {
  const folders: FolderNode[] = [];
  for (let r = 1; r <= 40; r++) folders.push(f(r));
  for (const parent of [2, 5]) for (let c = 0; c < 30; c++) folders.push(f(parent * 100 + c, parent));
  for (let g = 0; g < 10; g++) folders.push(f(2030 + g, 203));
  folders.push(f(900, null, 'archived'), f(901, 5, 'done'));
  return buildFolderTree(folders);
}

type Drawn = { id: number; top: number; depth: number; position: number; siblings: number };

/** The rows a plan draws, each at the top its parts add up to, and the total of the heights. */
function layOut(parts: SidebarPart<FolderNode>[]): { rows: Drawn[]; height: number; ends: number[] } {
  const rows: Drawn[] = [];
  const ends: number[] = [];
  let y = 0;
  const walk = (list: SidebarPart<FolderNode>[]) => {
    for (const part of list) {
      if (part.kind === 'gap') y += part.height;
      else if (part.kind === 'endZone') {
        ends.push(y);
        y += END_ZONE_H;
      } else if (part.kind === 'inactive') {
        y += DIVIDER_H;
        walk(part.parts);
      } else {
        if (part.drawn) rows.push({ id: part.folder.id, top: y, depth: part.depth, position: part.position, siblings: part.siblings });
        y += ROW_H;
        if (part.children?.open) walk(part.children.parts);
      }
    }
  };
  walk(parts);
  return { rows, height: y, ends };
}

const EVERYTHING: Sight = { top: -Infinity, bottom: Infinity };

describe('planSidebar', () => {
  const tree = bigTree();

  test.each([
    { name: 'all unfolded', collapsed: [] as number[], dragging: false },
    { name: 'a subtree folded', collapsed: [5], dragging: false },
    { name: 'a nested subtree folded', collapsed: [203], dragging: false },
    { name: 'while a folder is dragged (the drop zone shows)', collapsed: [2], dragging: true },
  ])('$name: at every scroll position the drawn rows are those in sight, each where the whole list puts it', ({ collapsed, dragging }) => {
    const folded = new Set(collapsed);
    const heights = blockHeights(tree, folded);
    const whole = layOut(planSidebar(tree, folded, heights, EVERYTHING, { dragging }).parts);
    const topOf = new Map(whole.rows.map((row) => [row.id, row]));
    for (let top = -100; top < whole.height + 100; top += 97) {
      const sight = { top, bottom: top + 300 };
      const plan = planSidebar(tree, folded, heights, sight, { dragging });
      const drawn = layOut(plan.parts);
      expect(plan.height).toBe(whole.height);
      expect(drawn.height).toBe(whole.height);
      expect(drawn.rows).toEqual(whole.rows.filter((row) => row.top + ROW_H > sight.top && row.top < sight.bottom));
      for (const row of drawn.rows) expect(row).toEqual(topOf.get(row.id));
      if (dragging) expect(drawn.ends.every((end) => end === whole.ends[0])).toBe(true);
    }
  });

  test('the whole list: depth-first, folded children left out, the inactive folders after the divider, with their places among their siblings', () => {
    const whole = layOut(planSidebar(tree, new Set([5]), blockHeights(tree, new Set([5])), EVERYTHING).parts).rows;
    expect(whole.slice(0, 4).map((row) => [row.id, row.top, row.depth])).toEqual([
      [1, 0, 0],
      [2, ROW_H, 0],
      [200, 2 * ROW_H, 1],
      [201, 3 * ROW_H, 1],
    ]);
    expect(whole.find((row) => row.id === 2030)).toMatchObject({ depth: 2, position: 1, siblings: 10 });
    expect(whole.find((row) => row.id === 5)).toMatchObject({ position: 5, siblings: 40 });
    expect(whole.some((row) => row.id === 500)).toBe(false);
    const listed = 40 + 30 + 10;
    expect(whole.slice(-2)).toEqual([
      { id: 900, top: listed * ROW_H + DIVIDER_H, depth: 0, position: 1, siblings: 2 },
      { id: 901, top: (listed + 1) * ROW_H + DIVIDER_H, depth: 0, position: 2, siblings: 2 },
    ]);
  });

  test('a pinned row far out of sight is drawn at its place; the rows above it in the tree are not', () => {
    const heights = blockHeights(tree, new Set());
    const whole = layOut(planSidebar(tree, new Set(), heights, EVERYTHING).parts).rows;
    const plan = planSidebar(tree, new Set(), heights, { top: 0, bottom: 100 }, { pinned: new Set([2035]) });
    const drawn = layOut(plan.parts).rows;
    expect(drawn.map((row) => row.id)).toEqual([1, 2, 200, 201, 2035]);
    expect(drawn.at(-1)).toEqual(whole.find((row) => row.id === 2035));
  });

  test('a thousand roots in sight of 300 pixels: a dozen rows and one gap', () => {
    const flat = buildFolderTree(Array.from({ length: 1000 }, (_, i) => f(i + 1)));
    const plan = planSidebar(flat, new Set(), blockHeights(flat, new Set()), { top: 0, bottom: 300 });
    expect(plan.parts.filter((part) => part.kind === 'row')).toHaveLength(Math.ceil(300 / ROW_H));
    expect(plan.parts.at(-1)).toEqual({ kind: 'gap', height: (1000 - Math.ceil(300 / ROW_H)) * ROW_H, key: `before-${Math.ceil(300 / ROW_H) + 1}` });
  });
});

describe('rowTop', () => {
  const tree = bigTree();
  test.each([[[]], [[5]], [[2, 203]]])('with %j folded, every listed row lies where the list draws it; folded rows are not listed', (collapsed) => {
    const folded = new Set(collapsed);
    const heights = blockHeights(tree, folded);
    const whole = layOut(planSidebar(tree, folded, heights, EVERYTHING).parts).rows;
    for (const row of whole) expect(rowTop(tree, folded, heights, row.id)).toBe(row.top);
    for (const parent of collapsed) for (const child of tree.children.get(parent)!) expect(rowTop(tree, folded, heights, child.id)).toBeNull();
  });
});

test.each([
  { name: 'in view', top: 100, scrollTop: 50, expected: null },
  { name: 'above the view: to its top', top: 10, scrollTop: 50, expected: 10 },
  { name: 'below the view: to its bottom', top: 400, scrollTop: 50, expected: 400 + ROW_H - 300 },
  { name: 'partly below', top: 340, scrollTop: 50, expected: 340 + ROW_H - 300 },
])('nearestScroll, a row $name', ({ top, scrollTop, expected }) => {
  expect(nearestScroll(top, ROW_H, scrollTop, 300)).toBe(expected);
});

test.each([
  { scrollTop: 0, view: 800, overscan: OVERSCAN },
  { scrollTop: 1234, view: 800, overscan: OVERSCAN },
  { scrollTop: 0, view: 900, overscan: 0 },
  { scrollTop: 77, view: 333, overscan: 0 },
])('sightOf a list scrolled to $scrollTop, $view high, covers it and its margin of $overscan, and moves in whole steps', ({ scrollTop, view, overscan }) => {
  const sight = sightOf(scrollTop, view, overscan);
  const top = scrollTop - LIST_PAD_TOP;
  expect(sight.top).toBeLessThanOrEqual(top - overscan);
  expect(sight.bottom).toBeGreaterThanOrEqual(top + view + overscan);
  expect(sight.bottom - sight.top).toBeLessThan(view + 2 * overscan + 2 * 5 * ROW_H);
  // Whole steps: a scroll within one draws nothing new.
  expect([sight.top % (5 * ROW_H), sight.bottom % (5 * ROW_H)].map(Math.abs)).toEqual([0, 0]);
});
