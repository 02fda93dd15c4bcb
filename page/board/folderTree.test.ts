// The folder tree and the colours handed out in its order.
import { describe, expect, test } from 'vitest';
import { assignFolderColors } from './folderColors';
import { buildFolderTree, isSelfOrDescendant, treeOrder } from './folderTree';

const f = (id: number, parent_id: number | null = null, status = 'active') => ({ id, parent_id, status });

// 1 ─ 2 ─ 3        5 (archived) ─ 6 (its child shows as a root)
// 4                7 (done, child of 1)      8 (parent missing)
const FOLDERS = [f(1), f(2, 1), f(3, 2), f(4), f(5, null, 'archived'), f(6, 5), f(7, 1, 'done'), f(8, 99)];
const ids = (list: { id: number }[]) => list.map((folder) => folder.id);

describe('buildFolderTree', () => {
  const tree = buildFolderTree(FOLDERS);

  test('roots, children and inactive folders keep list order', () => {
    expect(ids(tree.roots)).toEqual([1, 4, 6, 8]);
    expect(ids(tree.children.get(1)!)).toEqual([2]);
    expect(ids(tree.children.get(2)!)).toEqual([3]);
    expect(ids(tree.inactive)).toEqual([5, 7]);
  });

  test('drawing order descends except into collapsed folders', () => {
    expect(ids(treeOrder(tree))).toEqual([1, 2, 3, 4, 6, 8, 5, 7]);
    expect(ids(treeOrder(tree, new Set([2])))).toEqual([1, 2, 4, 6, 8, 5, 7]);
    expect(ids(treeOrder(tree, new Set([1])))).toEqual([1, 4, 6, 8, 5, 7]);
  });

  test.each([
    [1, 3, true],
    [1, 1, true],
    [2, 1, false],
    [1, 4, false],
    [5, 6, false],
  ])('isSelfOrDescendant(%i, %i) is %s', (ancestor, id, expected) => {
    expect(isSelfOrDescendant(tree, ancestor, id)).toBe(expected);
  });
});

describe('assignFolderColors', () => {
  test('tree order first, inactive folders after all active ones', () => {
    const colors = assignFolderColors(FOLDERS);
    expect([1, 2, 3, 4, 6, 8, 5, 7].map((id) => colors.get(id))).toEqual(
      [0, 1, 2, 3, 4, 5, 6, 7].map((n) => `var(--folder-color-${n})`),
    );
  });

  test('the eleventh root repeats the first colour', () => {
    const colors = assignFolderColors(Array.from({ length: 11 }, (_, index) => f(index + 1)));
    expect(colors.get(11)).toBe(colors.get(1));
    expect(colors.get(10)).toBe('var(--folder-color-9)');
  });
});
