// The sidebar's decisions: arrow-key moves and reordering by dragging.
import { describe, expect, test } from 'vitest';
import { buildFolderTree } from '../../board/folderTree';
import { arrowDecision } from './arrowKeys';
import { applyReorder, planReorder } from './reorder';

const f = (id: number, parent_id: number | null = null, status = 'active', sort_order = 0) => ({ id, parent_id, status, sort_order });

// 1 ─ 2 ─ 3
// 4
// 9 (archived)
const TREE = buildFolderTree([f(1), f(2, 1), f(3, 2), f(4), f(9, null, 'archived')]);

describe('arrowDecision', () => {
  test.each<[string, number | null, number[], ReturnType<typeof arrowDecision>]>([
    ['ArrowDown', null, [], { action: { go: 1 }, suppress: true }],
    ['ArrowUp', null, [], { action: { go: 9 }, suppress: true }],
    ['ArrowDown', 3, [], { action: { go: 4 }, suppress: true }],
    ['ArrowDown', 9, [], { action: null, suppress: true }],
    ['ArrowUp', 1, [], { action: null, suppress: true }],
    ['ArrowDown', 1, [1], { action: { go: 4 }, suppress: true }],
    ['ArrowRight', 1, [1], { action: { expand: 1 }, suppress: true }],
    ['ArrowRight', 1, [], { action: { go: 2 }, suppress: true }],
    ['ArrowRight', 3, [], { action: null, suppress: false }],
    ['ArrowRight', null, [], { action: null, suppress: false }],
    ['ArrowLeft', 2, [], { action: { collapse: 2 }, suppress: true }],
    ['ArrowLeft', 2, [2], { action: { go: 1 }, suppress: true }],
    ['ArrowLeft', 3, [], { action: { go: 2 }, suppress: true }],
    ['ArrowLeft', 1, [1], { action: null, suppress: false }],
    ['ArrowLeft', 4, [], { action: null, suppress: false }],
    ['ArrowLeft', 9, [], { action: null, suppress: false }],
  ])('%s from %s with %j collapsed', (key, current, collapsed, expected) => {
    expect(arrowDecision(key, TREE, new Set(collapsed), current)).toEqual(expected);
  });

  test('an empty tree does nothing and lets the page scroll', () => {
    expect(arrowDecision('ArrowDown', buildFolderTree([]), new Set(), null)).toEqual({ action: null, suppress: false });
  });
});

describe('planReorder', () => {
  const roots = [f(1, null, 'active', 0), f(2, null, 'active', 1), f(3, null, 'active', 2)];
  const order = (writes: ReturnType<typeof planReorder>) => writes.map((write) => write.id);

  test.each([
    ['down onto the last root takes its place', 1, 2, [2, 3, 1]],
    ['up onto the first root takes its place', 3, 0, [3, 1, 2]],
    ['the end zone puts it last', 1, 3, [2, 3, 1]],
  ])('%s', (_name, dragged, index, expected) => {
    const writes = planReorder(roots, roots.find((folder) => folder.id === dragged)!, index);
    expect(order(writes)).toEqual(expected);
    expect(writes.map((write) => write.patch.sort_order)).toEqual([0, 1, 2]);
  });

  test('a nested folder dropped on a root becomes a root in its place', () => {
    const nested = f(7, 1, 'active', 5);
    const writes = planReorder(roots, nested, 1);
    expect(writes).toEqual([
      { id: 1, patch: { sort_order: 0 } },
      { id: 7, patch: { sort_order: 1, parent_id: null } },
      { id: 2, patch: { sort_order: 2 } },
      { id: 3, patch: { sort_order: 3 } },
    ]);
    const shown = applyReorder([...roots, nested], writes);
    expect(shown.map((folder) => [folder.id, folder.parent_id])).toEqual([[1, null], [7, null], [2, null], [3, null]]);
  });
});
